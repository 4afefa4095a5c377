/*
 * Speaks HTTP/1.1 by hand for tests. Socket bytes pile up in `_buffer` through `pull`, and
 * `takeResponse` cuts one whole response off the front once its headers and body are present.
 * Later pipelined bytes stay for the next call or for `unread`. All waits go through
 * QTest::qWaitFor, which keeps the event loop running so a server on the same thread can answer.
 */
#include "tests/support/raw_http_client.h"

#include <QTest>

namespace testing_support {

std::optional<QByteArray> RawResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        // Matching ignores case, and the first of repeated headers wins.
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

nlohmann::ordered_json RawResponse::json() const
{
    return nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size());
}

RawHttpClient::RawHttpClient(quint16 port, const QHostAddress &address, const QHostAddress &localAddress)
{
    // Binding before connecting makes the connection come from that address, which lets a test act
    // as a second peer.
    if (!localAddress.isNull())
        _socket.bind(localAddress);
    // The wait ends on connection or failure and its result is dropped; callers check isConnected.
    _socket.connectToHost(address, port);
    (void)QTest::qWaitFor([this] { return _socket.state() == QAbstractSocket::ConnectedState
                                 || _socket.state() == QAbstractSocket::UnconnectedState; },
                    int(kDefaultTimeout.count()));
}

void RawHttpClient::send(const QByteArray &bytes)
{
    _socket.write(bytes);
    _socket.flush();
}

void RawHttpClient::pull()
{
    _buffer += _socket.readAll();
}

QByteArray RawHttpClient::unread()
{
    pull();
    return std::exchange(_buffer, QByteArray());
}

std::optional<RawResponse> RawHttpClient::takeResponse(bool toHead)
{
    const qsizetype headerEnd = _buffer.indexOf("\r\n\r\n");
    // Without the blank line ending the headers, nothing is taken and the buffer is left as it
    // was.
    if (headerEnd < 0)
        return std::nullopt;
    // Each line is split on '\n' and trimmed, which also removes the '\r'.
    const QList<QByteArray> lines = _buffer.left(headerEnd).split('\n');
    RawResponse response;
    const QList<QByteArray> statusParts = lines.first().trimmed().split(' ');
    // "HTTP/1.1 404 Not Found" gives 404; a status line without a second word gives 0.
    response.status = statusParts.size() > 1 ? statusParts[1].toInt() : 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines with no colon, or a colon first, are skipped.
        if (colon > 0)
            response.headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    // HEAD answers, 1xx, 204 and 304 count as having no body whatever their Content-Length says.
    const bool bodiless = toHead || response.status / 100 == 1 || response.status == 204 || response.status == 304;
    const qint64 length = bodiless ? 0 : response.header("Content-Length").value_or("0").toLongLong();
    const qsizetype bodyStart = headerEnd + 4;
    // With headerEnd 100 the body starts at 104, so Content-Length 10 needs at least 114 buffered
    // bytes; otherwise it waits with the buffer unchanged.
    if (_buffer.size() - bodyStart < length)
        return std::nullopt;
    response.body = _buffer.mid(bodyStart, length);
    // Only this response is removed; any bytes after it stay for the next read.
    _buffer.remove(0, bodyStart + length);
    return response;
}

std::optional<RawResponse> RawHttpClient::readResponse(bool toHead, std::chrono::milliseconds timeout)
{
    std::optional<RawResponse> response;
    (void)QTest::qWaitFor(
        [&] {
            pull();
            response = takeResponse(toHead);
            return response.has_value() || _socket.state() == QAbstractSocket::UnconnectedState;
        },
        int(timeout.count()));
    // A final pull catches bytes that arrived with the close or after the last check.
    if (!response) {
        pull();
        response = takeResponse(toHead);
    }
    return response;
}

bool RawHttpClient::waitForClosed(std::chrono::milliseconds timeout)
{
    return QTest::qWaitFor(
        [this] {
            pull();
            return _socket.state() == QAbstractSocket::UnconnectedState;
        },
        int(timeout.count()));
}

QByteArray RawHttpClient::request(const QByteArray &method, const QByteArray &target, const QByteArray &body,
                                  const RawHeaders &headers)
{
    QByteArray bytes = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto &[name, value] : headers)
        bytes += name + ": " + value + "\r\n";
    if (!body.isEmpty())
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return bytes + "\r\n" + body;
}

// 0 stands for no answer, so a missing answer and a wrong status both fail a compare.
int statusOf(const std::optional<RawResponse> &response) { return response ? response->status : 0; }

std::optional<RawResponse> fetch(quint16 port, const QByteArray &method, const QByteArray &target,
                                 const QByteArray &body, const RawHeaders &headers)
{
    RawHttpClient client(port);
    client.send(RawHttpClient::request(method, target, body, headers));
    // HEAD is passed on so the reader does not wait for a body the server will not send.
    return client.readResponse(method == "HEAD");
}

}  // namespace testing_support
