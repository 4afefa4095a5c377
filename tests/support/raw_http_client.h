#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_support {

using RawHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

// One answer as it came over the wire.
struct RawResponse {
    int status = 0;
    RawHeaders headers;
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray &name) const;
    nlohmann::ordered_json json() const;
};

// A plain TCP client that speaks HTTP/1.1 by hand, so tests control every byte (pipelining, broken
// requests, half-sent bodies). It waits by running the event loop, so a server on the same thread keeps
// serving.
class RawHttpClient {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

    // A null localAddress lets the system pick; another loopback address (127.0.0.2) makes a second peer.
    explicit RawHttpClient(quint16 port, const QHostAddress &address = QHostAddress::LocalHost,
                           const QHostAddress &localAddress = {});

    bool isConnected() const { return _socket.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray &bytes);
    // The next whole answer; none when the connection ends or the time-out passes first. An answer to HEAD
    // has no body whatever its Content-Length says.
    std::optional<RawResponse> readResponse(bool toHead = false, std::chrono::milliseconds timeout = kDefaultTimeout);
    // Whether the server closed the connection within the time-out.
    bool waitForClosed(std::chrono::milliseconds timeout = kDefaultTimeout);
    // Bytes received and not taken by readResponse.
    QByteArray unread();
    QTcpSocket &socket() { return _socket; }

    // A request with Content-Length (when there is a body) and the given headers.
    static QByteArray request(const QByteArray &method, const QByteArray &target, const QByteArray &body = {},
                              const RawHeaders &headers = {});

private:
    void pull();
    std::optional<RawResponse> takeResponse(bool toHead);

    QTcpSocket _socket;
    QByteArray _buffer;
};

// The answer's status, 0 for none: QCOMPARE(statusOf(response), 200) fails alike on a missing and a wrong
// answer, and shows which.
int statusOf(const std::optional<RawResponse> &response);

// One request on a fresh connection, and its answer.
std::optional<RawResponse> fetch(quint16 port, const QByteArray &method, const QByteArray &target,
                                 const QByteArray &body = {}, const RawHeaders &headers = {});

}  // namespace testing_support
