/*
 * Accepts TCP connections within a total cap and a per-address cap, holding each Connection until
 * it signals closed. acceptConnections drains the listener's queue, at most kAcceptsPerLoopTurn
 * per event-loop turn, rescheduling itself through queueNextLoopTurn. When every place is taken it
 * evicts the lowest-ranked connection, or leaves sockets queued while an unread newcomer may still
 * become evictable. The closed and settled signals both retry waiting accepts on a later turn. The
 * list holds QPointers and may hold null entries, which every loop skips.
 */
#include "platform/http/http_server.h"

#include "platform/http/http_connection.h"

#include <QHash>
#include <QTcpSocket>
#include <QtDebug>
#include <algorithm>
#include <optional>
#include <tuple>
#include <stdexcept>

#include <sys/resource.h>

namespace http {

Server::Server(Handler handler, ServerOptions options, QObject *parent)
    : QObject(parent), _handler(std::move(handler)), _options(options),
      _bodyBudget(std::make_shared<BodyBudget>(options.maxBodyMemoryBytes))
{
    connect(&_listener, &QTcpServer::newConnection, this, &Server::acceptConnections);
}

Server::~Server() { close(); }

void Server::fitPlacesToOpenFileLimit()
{
    rlimit limit{};
    // Without a readable limit the configured count stays.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t wanted =
        rlim_t(_options.maxConnections) * kDescriptorsPerConnection + rlim_t(kDescriptorsBesidesConnections);
    // Raised only when finite, short and below the hard limit; a failing setrlimit keeps the old
    // limit.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted && limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        // With a limit of 1000, 40 reserved and 2 per connection, this gives (1000 - 40) / 2 = 480
        // places; it never drops below one.
        const int fitting =
            std::max(1, (int(limit.rlim_cur) - kDescriptorsBesidesConnections) / kDescriptorsPerConnection);
        qWarning().noquote() << "HTTP server: open-file limit" << quint64(limit.rlim_cur) << "allows"
                             << fitting << "connections instead of" << _options.maxConnections;
        _options.maxConnections = fitting;
    }
}

void Server::listen(const QHostAddress &address, quint16 port)
{
    fitPlacesToOpenFileLimit();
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
    // Iterates a copy: drop emits closed at once, and forget then erases from _connections during
    // the loop.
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
        if (_acceptedThisLoopTurn >= kAcceptsPerLoopTurn) {
            // The rest wait in the queue until the loop comes round again.
            queueNextLoopTurn();
            return;
        }
        // The rest wait in the queue until a newcomer settles or a connection goes (acceptLaterIfWaiting).
        if (roomForNewcomer() == Room::AfterNewcomersAreRead)
            return;
        // Queuing the turn schedules the counter's reset; the queued call also re-runs accepting,
        // which stops at once if nothing waits.
        ++_acceptedThisLoopTurn;
        queueNextLoopTurn();
        QTcpSocket *socket = _listener.nextPendingConnection();
        // The per-address cap is checked first, so a peer at its cap never causes an eviction;
        // otherwise a free place or an evicted one admits it.
        const bool admitted = connectionsFrom(socket->peerAddress()) < _options.maxConnectionsPerPeer
            && (connectionCount() < _options.maxConnections || evictOne());
        if (!admitted) {
            // abort drops the socket at once, discarding anything pending.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        try {
            auto *connection = new Connection(socket, _handler, _options, _bodyBudget, this);
            connect(connection, &Connection::closed, this, &Server::forget);
            connect(connection, &Connection::settled, this, &Server::acceptLaterIfWaiting);
            // Held as a QPointer, so a connection deleted elsewhere shows as null instead of
            // dangling.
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
    // The flag keeps at most one call queued; that call clears the per-turn count and resumes
    // accepting.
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
        if (connection->evictionRank(std::chrono::steady_clock::now()))
            return Room::Now;
        newcomerUnread = newcomerUnread || connection->waitsForFirstRead();
    }
    // With None, acceptConnections takes the socket and refuses it rather than leaving it queued.
    return newcomerUnread ? Room::AfterNewcomersAreRead : Room::None;
}

bool Server::evictOne()
{
    // By rank, whatever the address: the connections doing useful work go last. The address that holds the
    // most places only breaks ties.
    QHash<QHostAddress, int> placesOf;
    for (const QPointer<Connection> &connection : _connections) {
        if (connection)
            ++placesOf[connection->peerAddress()];
    }
    const auto now = std::chrono::steady_clock::now();
    using Key = std::tuple<int, std::chrono::steady_clock::time_point, int>;
    std::optional<std::pair<Key, Connection *>> chosen;
    for (const QPointer<Connection> &connection : _connections) {
        if (!connection)
            continue;
        const std::optional<Connection::EvictionRank> rank = connection->evictionRank(now);
        if (!rank)
            continue;
        // Group first, then the earlier since, then the address holding more places, negated so
        // more sorts lower. Two idle keep-alives with equal since, from addresses holding 5 and 2
        // places, give -5 and -2, so the 5-place one goes.
        const Key key{int(rank->group), rank->since, -placesOf.value(connection->peerAddress())};
        // The strict comparison keeps the first one found among equal keys.
        if (!chosen || key < chosen->first)
            chosen.emplace(key, connection.data());
    }
    if (!chosen)
        return false;
    // Its closed() signal takes it off the list at once.
    chosen->second->drop();
    return true;
}

int Server::newcomersUnread() const
{
    return int(std::count_if(_connections.begin(), _connections.end(), [](const QPointer<Connection> &connection) {
        return connection && connection->waitsForFirstRead();
    }));
}

int Server::connectionsFrom(const QHostAddress &peer) const
{
    return int(std::count_if(_connections.begin(), _connections.end(), [&](const QPointer<Connection> &connection) {
        return connection && connection->peerAddress() == peer;
    }));
}

void Server::acceptLaterIfWaiting()
{
    // On the next turn: the connection that settled or went may be in the middle of a step.
    if (_listener.hasPendingConnections())
        queueNextLoopTurn();
}

void Server::forget(Connection *connection)
{
    // Also erases null pointers left by connections deleted without passing through here.
    std::erase_if(_connections, [&](const QPointer<Connection> &known) { return known == connection || !known; });
    // Newcomers waiting in the queue for a place may now have one.
    acceptLaterIfWaiting();
    // Later: the connection may be on the call stack (a handler that stopped the server, a socket signal).
    connection->deleteLater();
}

}  // namespace http
