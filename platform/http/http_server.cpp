#include "platform/http/http_server.h"

#include "platform/http/http_connection.h"

#include <QHash>
#include <QTcpSocket>
#include <QtDebug>
#include <algorithm>
#include <tuple>
#include <stdexcept>

namespace http {

Server::Server(Handler handler, ServerOptions options, QObject *parent)
    : QObject(parent), _handler(std::move(handler)), _options(options),
      _bodyBudget(std::make_shared<BodyBudget>(options.maxBodyMemoryBytes))
{
    connect(&_listener, &QTcpServer::newConnection, this, &Server::acceptConnections);
}

Server::~Server() { close(); }

void Server::listen(const QHostAddress &address, quint16 port)
{
    _listener.setListenBacklogSize(kListenBacklog);
    if (!_listener.listen(address, port))
        throw std::runtime_error(QStringLiteral("cannot listen on %1:%2: %3")
                                     .arg(address.toString())
                                     .arg(port)
                                     .arg(_listener.errorString())
                                     .toStdString());
}

bool Server::isListening() const { return _listener.isListening(); }

QHostAddress Server::address() const { return _listener.serverAddress(); }

quint16 Server::port() const { return _listener.serverPort(); }

void Server::close()
{
    _listener.close();
    const auto connections = _connections;
    for (const QPointer<Connection> &connection : connections) {
        if (connection)
            connection->drop();
    }
}

int Server::connectionCount() const { return int(_connections.size()); }

void Server::acceptConnections()
{
    while (_listener.hasPendingConnections()) {
        if (_acceptedThisLoopTurn >= kAcceptsPerLoopTurn || roomForNewcomer() == Room::AfterNewcomersAreRead) {
            // The rest wait in the queue until the loop comes round again.
            queueNextLoopTurn();
            return;
        }
        ++_acceptedThisLoopTurn;
        queueNextLoopTurn();
        QTcpSocket *socket = _listener.nextPendingConnection();
        const bool admitted = connectionsFrom(socket->peerAddress()) < _options.maxConnectionsPerPeer
            && (connectionCount() < _options.maxConnections || evictOne());
        if (!admitted) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        try {
            auto *connection = new Connection(socket, _handler, _options, _bodyBudget, this);
            connect(connection, &Connection::closed, this, &Server::forget);
            _connections.emplace_back(connection);
        } catch (const std::exception &error) {
            // Out of memory, say: this connection goes, the server goes on.
            qWarning().noquote() << "HTTP connection could not be set up:" << error.what();
            socket->abort();
            socket->deleteLater();
        }
    }
}

void Server::queueNextLoopTurn()
{
    if (_nextLoopTurnQueued)
        return;
    _nextLoopTurnQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _nextLoopTurnQueued = false;
            _acceptedThisLoopTurn = 0;
            acceptConnections();
        },
        Qt::QueuedConnection);
}

Server::Room Server::roomForNewcomer() const
{
    if (connectionCount() < _options.maxConnections)
        return Room::Now;
    bool newcomerUnread = false;
    for (const QPointer<Connection> &connection : _connections) {
        if (!connection)
            continue;
        if (connection->evictionRank())
            return Room::Now;
        newcomerUnread = newcomerUnread || connection->waitsForFirstRead();
    }
    return newcomerUnread ? Room::AfterNewcomersAreRead : Room::None;
}

bool Server::evictOne()
{
    // A closing connection goes first; otherwise one of the address that holds the most places, so that a
    // few busy addresses cannot push out a peer that holds only a few; within it, by its rank.
    QHash<QHostAddress, int> placesOf;
    for (const QPointer<Connection> &connection : _connections) {
        if (connection)
            ++placesOf[connection->peerAddress()];
    }
    using Key = std::tuple<bool, int, Connection::EvictionRank>;
    std::vector<std::pair<Key, Connection *>> candidates;
    for (const QPointer<Connection> &connection : _connections) {
        if (!connection)
            continue;
        if (const std::optional<Connection::EvictionRank> rank = connection->evictionRank())
            candidates.emplace_back(Key{rank->group != 0, -placesOf.value(connection->peerAddress()), *rank},
                                    connection.data());
    }
    const auto chosen = std::min_element(candidates.begin(), candidates.end(),
                                         [](const auto &left, const auto &right) { return left.first < right.first; });
    if (chosen == candidates.end())
        return false;
    Connection *victim = chosen->second;
    // Its closed() signal takes it off the list at once.
    victim->drop();
    return true;
}

int Server::connectionsFrom(const QHostAddress &peer) const
{
    return int(std::count_if(_connections.begin(), _connections.end(), [&](const QPointer<Connection> &connection) {
        return connection && connection->peerAddress() == peer;
    }));
}

void Server::forget(Connection *connection)
{
    std::erase_if(_connections, [&](const QPointer<Connection> &known) { return known == connection || !known; });
    // Later: the connection may be on the call stack (a handler that stopped the server, a socket signal).
    connection->deleteLater();
}

}  // namespace http
