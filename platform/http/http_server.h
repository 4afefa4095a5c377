#pragma once

#include "platform/http/http_handler.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <chrono>
#include <vector>

namespace http {

// Largest request body taken: one upload chunk. A larger declared or streamed body gets 413 before it
// is buffered.
inline constexpr qint64 kMaxBodyBytes = 5'242'880;
// Largest header block (request line and fields); beyond it 431.
inline constexpr std::uint32_t kMaxHeaderBytes = 16 * 1024;
// Connections open at once; one more is closed as soon as it is accepted.
inline constexpr int kMaxConnections = 64;
// A connection that neither sends nor takes bytes for this long, while no handler of its runs, is closed.
inline constexpr std::chrono::milliseconds kIdleTimeout{30'000};
// After a closing answer, how long the peer may take to read it and hang up before the socket is dropped.
inline constexpr std::chrono::milliseconds kCloseLinger{2'000};

struct ServerOptions {
    std::chrono::milliseconds idleTimeout = kIdleTimeout;
    int maxConnections = kMaxConnections;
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

private:
    void acceptConnections();
    void forget(Connection *connection);

    Handler m_handler;
    ServerOptions m_options;
    QTcpServer m_listener;
    std::vector<QPointer<Connection>> m_connections;
};

}  // namespace http
