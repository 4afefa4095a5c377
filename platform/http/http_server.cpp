#include "platform/http/http_server.h"

#include "platform/http/http_connection.h"

#include <QTcpSocket>
#include <QtDebug>
#include <algorithm>
#include <stdexcept>

namespace http {

Server::Server(Handler handler, ServerOptions options, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_options(options),
      m_bodyBudget(std::make_shared<BodyBudget>(options.maxBodyMemoryBytes))
{
    connect(&m_listener, &QTcpServer::newConnection, this, &Server::acceptConnections);
}

Server::~Server() { close(); }

void Server::listen(const QHostAddress &address, quint16 port)
{
    if (!m_listener.listen(address, port))
        throw std::runtime_error(QStringLiteral("cannot listen on %1:%2: %3")
                                     .arg(address.toString())
                                     .arg(port)
                                     .arg(m_listener.errorString())
                                     .toStdString());
}

bool Server::isListening() const { return m_listener.isListening(); }

QHostAddress Server::address() const { return m_listener.serverAddress(); }

quint16 Server::port() const { return m_listener.serverPort(); }

void Server::close()
{
    m_listener.close();
    const auto connections = m_connections;
    for (const QPointer<Connection> &connection : connections) {
        if (connection)
            connection->drop();
    }
}

int Server::connectionCount() const { return int(m_connections.size()); }

void Server::acceptConnections()
{
    while (QTcpSocket *socket = m_listener.nextPendingConnection()) {
        const bool admitted = connectionsFrom(socket->peerAddress()) < m_options.maxConnectionsPerPeer
            && (connectionCount() < m_options.maxConnections || evictOne());
        if (!admitted) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        try {
            auto *connection = new Connection(socket, m_handler, m_options, m_bodyBudget, this);
            connect(connection, &Connection::closed, this, &Server::forget);
            m_connections.emplace_back(connection);
        } catch (const std::exception &error) {
            // Out of memory, say: this connection goes, the server goes on.
            qWarning().noquote() << "HTTP connection could not be set up:" << error.what();
            socket->abort();
            socket->deleteLater();
        }
    }
}

bool Server::evictOne()
{
    Connection *victim = nullptr;
    std::optional<Connection::EvictionRank> victimRank;
    for (const QPointer<Connection> &connection : m_connections) {
        if (!connection)
            continue;
        const std::optional<Connection::EvictionRank> rank = connection->evictionRank();
        if (rank && (!victimRank || *rank < *victimRank)) {
            victim = connection;
            victimRank = rank;
        }
    }
    if (!victim)
        return false;
    // Its closed() signal takes it off the list at once.
    victim->drop();
    return true;
}

int Server::connectionsFrom(const QHostAddress &peer) const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(), [&](const QPointer<Connection> &connection) {
        return connection && connection->peerAddress() == peer;
    }));
}

void Server::forget(Connection *connection)
{
    std::erase_if(m_connections, [&](const QPointer<Connection> &known) { return known == connection || !known; });
    // Later: the connection may be on the call stack (a handler that stopped the server, a socket signal).
    connection->deleteLater();
}

}  // namespace http
