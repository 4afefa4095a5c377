#pragma once

#include "platform/http/body_budget.h"
#include "platform/http/body_sink.h"
#include "platform/http/http_handler.h"
#include "platform/http/request_parser.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <chrono>
#include <vector>

namespace http {

// Connections open at once. One more takes the place of the connection that gives it most readily, whatever
// its address, so that connections doing useful work are the last to go: a closing one first; then one that
// never completed a request (silent, or a slow header block), the oldest first; then a keep-alive connection
// between requests, the one idle longest first; last of all one that completed a request within
// kRecentlyServed. The address that holds the most places gives first only where all else is equal. A newcomer
// keeps its place until its first bytes were read, or for kNewcomerGrace when none come, so that
// connections accepted right after it cannot push it out before its request is read; the connections that
// come meanwhile wait in the kernel's queue. When every connection has a request being received or served,
// the new one is closed as soon as it is accepted. An idle connection costs a socket and a few KiB, so
// places are many: a flood of peers that reconnect must cycle through all of them before it reaches a
// connection that the phone opened a moment ago.
inline constexpr int kMaxConnections = 512;
// A keep-alive connection that completed a request this recently is evicted only when no other can be: the
// phone's connections between its chunks and pings.
inline constexpr std::chrono::milliseconds kRecentlyServed{5'000};
// How long a newcomer whose first bytes have not come keeps its place; a phone sends its request with the
// handshake.
inline constexpr std::chrono::milliseconds kNewcomerGrace{1'000};
// Descriptors the process keeps for other things than connections (files, the database, pipes) when the
// limit of open files is checked against the places.
inline constexpr int kDescriptorsBesidesConnections = 256;
// A connection handling a request holds its socket and a duplicate of it, so that a client that half-closed
// still gets its answer.
inline constexpr int kDescriptorsPerConnection = 2;
// Connections open at once from one peer address; one more from it is closed as soon as it is accepted.
// The phone's four or so parallel chunk uploads, its pings and the connections it is still closing fit
// well within it, and one host alone cannot take every place.
inline constexpr int kMaxConnectionsPerPeer = 16;
// Connections the kernel holds, handshake done, until the server accepts them. Qt's default of 50 fills at
// once when peers reconnect as fast as they are evicted, and then the kernel drops the phone's handshake
// among theirs: room for every place several times over keeps each newcomer in line (the kernel caps it at
// net.core.somaxconn).
inline constexpr int kListenBacklog = 1024;
// Connections taken from the kernel per turn of the event loop. Peers that reconnect as soon as they are
// evicted or turned away cannot keep the loop accepting, and a newcomer's first bytes are read before
// more newcomers come in.
inline constexpr int kAcceptsPerLoopTurn = 16;
// A connection that neither sends nor takes bytes for this long, while no handler of its runs, is closed.
inline constexpr std::chrono::milliseconds kIdleTimeout{30'000};
// From the first byte of a request, how long its header block may take; then 408 and the connection ends.
// A phone sends its few hundred header bytes in one packet.
inline constexpr std::chrono::milliseconds kHeaderTimeout{10'000};
// Slowest request body taken, averaged over the time since its header block, after a grace time: a body
// that falls behind gets 408 and the connection ends. 64 kbit/s lets a 5 MiB chunk take 11 minutes, so
// four parallel chunks still succeed over a link of 256 kbit/s, a quarter of the slowest Wi-Fi rate.
inline constexpr qint64 kMinBodyBytesPerSecond = 8 * 1024;
inline constexpr std::chrono::milliseconds kBodyRateGrace{10'000};
// After a closing answer, how long the peer may take to read it and hang up before the socket is dropped.
inline constexpr std::chrono::milliseconds kCloseLinger{2'000};

struct ServerOptions {
    std::chrono::milliseconds idleTimeout = kIdleTimeout;
    int maxConnections = kMaxConnections;
    // Asked for each request that has a body; none: the frame's limit, plain-text errors, bodies collected
    // in Request::body.
    BodyPlanner bodyPlans = {};
    qint64 maxBodyMemoryBytes = kMaxBodyMemoryBytes;
    int maxConnectionsPerPeer = kMaxConnectionsPerPeer;
    std::chrono::milliseconds headerTimeout = kHeaderTimeout;
    qint64 minBodyBytesPerSecond = kMinBodyBytesPerSecond;
    std::chrono::milliseconds bodyRateGrace = kBodyRateGrace;
    std::chrono::milliseconds newcomerGrace = kNewcomerGrace;
};

class Connection;

// An HTTP/1.1 server on the calling thread's event loop: keep-alive, pipelining (answers in order),
// "Expect: 100-continue", chunked request bodies. Every request goes whole (body included) to one handler.
class Server : public QObject {
    Q_OBJECT
public:
    explicit Server(Handler handler, ServerOptions options = {}, QObject *parent = nullptr);
    ~Server() override;

    // Starts listening; throws std::runtime_error when the address cannot be bound.
    void listen(const QHostAddress &address, quint16 port);
    bool isListening() const;
    QHostAddress address() const;
    quint16 port() const;

    // Stops listening and drops every open connection at once: requests in progress get no answer.
    void close();

    int connectionCount() const;
    // Newcomers whose first bytes were neither read nor given up on yet: they cannot be evicted.
    int newcomersUnread() const;
    // Memory held by the bodies being received or handled.
    qint64 bodyMemoryHeld() const { return _bodyBudget->held(); }

private:
    // Whether a new connection would have a place: now (free, or one may be evicted), once the newcomers'
    // first bytes were read, or not at all (every connection is being served).
    enum class Room { Now, AfterNewcomersAreRead, None };
    Room roomForNewcomer() const;
    void acceptConnections();
    void queueNextLoopTurn();
    // Newcomers wait in the queue: a place may have come free, or a newcomer given up its guard.
    void acceptLaterIfWaiting();
    // The open-file limit of the process must fit every place; raised to its hard limit when it does not,
    // else the places are fewer.
    void fitPlacesToOpenFileLimit();
    int connectionsFrom(const QHostAddress &peer) const;
    // Closes the connection that gives its place most readily; false when none may.
    bool evictOne();
    void forget(Connection *connection);

    Handler _handler;
    ServerOptions _options;
    QTcpServer _listener;
    std::shared_ptr<BodyBudget> _bodyBudget;
    std::vector<QPointer<Connection>> _connections;
    int _acceptedThisLoopTurn = 0;
    bool _nextLoopTurnQueued = false;
};

}  // namespace http
