/*
 * Serves canned HTTP answers on the loopback interface for tests. Each accepted socket buffers its
 * bytes in dynamic properties until the header end appears. answer then picks a response by how
 * often that target was hit and writes the status line, headers and body before closing.
 * Alternatively it keeps the rest of the body in _held until release sends it.
 */
#include "tests/support/canned_http_server.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace testing_support {

namespace {
// A request whose header has not ended within this many bytes is aborted instead of buffered
// forever.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}
}  // namespace

CannedHttpServer::CannedHttpServer(QObject *parent) : QObject(parent)
{
    connect(&_server, &QTcpServer::newConnection, this, &CannedHttpServer::onConnection);
}

// Port 0 lets the system pick a free port, which url and port read back through serverPort.
bool CannedHttpServer::start() { return _server.listen(QHostAddress::LocalHost, 0); }

QUrl CannedHttpServer::url(const QString &target) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(target));
}

void CannedHttpServer::setRoute(const QString &target, std::vector<CannedResponse> responses)
{
    _routes.insert(target, std::move(responses));
}

void CannedHttpServer::release()
{
    std::vector<Held> held;
    // Swapping first empties _held, so heldCount drops to zero even for sockets that are already
    // gone.
    held.swap(_held);
    for (Held &h : held) {
        // The QPointer is null once the socket was deleted after its peer disconnected.
        if (!h.socket)
            continue;
        h.socket->write(h.rest);
        h.socket->disconnectFromHost();
    }
}

void CannedHttpServer::onConnection()
{
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (socket->property("answered").toBool())
                return;
            QByteArray seen = socket->property("seen").toByteArray() + socket->readAll();
            socket->setProperty("seen", seen);
            const qsizetype end = seen.indexOf("\r\n\r\n");
            if (end < 0) {
                if (seen.size() > kMaxHeaderBytes)
                    socket->abort();
                return;
            }
            socket->setProperty("answered", true);
            // For "GET /a?b HTTP/1.1" the second space-separated field, "/a?b", is the target; a
            // request line with fewer fields yields an empty target, which has no route and so
            // gets 404.
            const QList<QByteArray> requestLine = seen.left(seen.indexOf("\r\n")).split(' ');
            answer(socket, requestLine.size() >= 2 ? QString::fromUtf8(requestLine.at(1)) : QString());
        });
    }
}

void CannedHttpServer::answer(QTcpSocket *socket, const QString &target)
{
    const int index = _hits.value(target);
    _hits[target] = index + 1;
    emit requestReceived(target);

    CannedResponse response;
    const auto route = _routes.constFind(target);
    if (route == _routes.constEnd() || route->empty()) {
        response.status = 404;
        response.body = "no such target";
    } else {
        // With three answers, hit index 0 gets the first, 1 the second and 5 the last; the empty
        // check above keeps size() - 1 from wrapping.
        response = route->at(std::min<std::size_t>(std::size_t(index), route->size() - 1));
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
        + "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    if (response.sendLength) {
        const qint64 length = response.declaredLength >= 0 ? response.declaredLength : response.body.size();
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    head += "\r\n";

    if (response.holdAfterBytes >= 0) {
        const qint64 first = std::min<qint64>(response.holdAfterBytes, response.body.size());
        socket->write(head + response.body.left(first));
        _held.push_back({socket, response.body.mid(first)});
        emit answerHeld(target);
        return;
    }
    socket->write(head + response.body);
    socket->disconnectFromHost();
}

}  // namespace testing_support
