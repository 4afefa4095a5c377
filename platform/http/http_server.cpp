#include "platform/http/http_server.h"

#include "platform/http/http_connection.h"

#include <QTcpSocket>
#include <algorithm>
#include <stdexcept>

namespace http {

Server::Server(Handler handler, ServerOptions options, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_options(options)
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
        if (connectionCount() >= m_options.maxConnections
            || connectionsFrom(socket->peerAddress()) >= m_options.maxConnectionsPerPeer) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *connection = new Connection(socket, m_handler, m_options, this);
        connect(connection, &Connection::closed, this, &Server::forget);
        m_connections.emplace_back(connection);
    }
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
