/*
 * Implements both ends of the single-instance handover over a local socket: a second start sends
 * the activation message name and a newline and waits for one answer line; ActivationServer checks
 * that line, raises its window, posts the activation event and replies "activated" or "no-window".
 */
#include "host/activation_channel.h"

#include "host/activation.h"
#include "host/host_names.h"
#include "host/native_window.h"

#include "platform/debug_log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QWindow>

namespace host {

namespace {
// A running instance that takes longer than this is treated as not answering.
constexpr int kAnswerTimeoutMs = 3000;
// A connection that sends no complete request in this time is dropped.
constexpr int kRequestTimeoutMs = 3000;
constexpr qsizetype kMaxRequestBytes = 64;
constexpr qsizetype kMaxAnswerBytes = 64;

QByteArray activationRequest() { return QByteArray(kActivationMessageName) + '\n'; }
const QByteArray kActivated = QByteArrayLiteral("activated\n");
const QByteArray kNoWindow = QByteArrayLiteral("no-window\n");
}  // namespace

bool requestActivation(const QString &channelPath)
{
    QLocalSocket socket;
    // One deadline covers connect, write and read together, so the whole exchange takes at most
    // three seconds, not three per step.
    const QDeadlineTimer deadline(kAnswerTimeoutMs);
    socket.connectToServer(channelPath);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(activationRequest());
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    QByteArray answer;
    // Reads until a newline or more than 64 bytes; when nothing is waiting and the wait fails, by
    // timeout or a closed server, the rest is taken once and the loop ends.
    while (!answer.contains('\n') && answer.size() <= kMaxAnswerBytes) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime()))) {
            answer += socket.readAll();
            break;
        }
        answer += socket.readAll();
    }
    // Only the exact line "activated\n" counts; "no-window\n", a partial line or nothing give
    // false, and main then runs as a full instance.
    return answer == kActivated;
}

ActivationServer::ActivationServer(const QString &channelPath, bool replaceStale, QObject *parent)
    : QObject(parent), _server(new QLocalServer(this))
{
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (replaceStale)
        QLocalServer::removeServer(channelPath);
    if (!_server->listen(channelPath)) {
        platform::debugLog(QStringLiteral("ActivationServer listen error: ") + _server->errorString());
        return;
    }
    connect(_server, &QLocalServer::newConnection, this, &ActivationServer::accept);
}

ActivationServer::~ActivationServer() = default;

bool ActivationServer::isListening() const { return _server->isListening(); }

void ActivationServer::accept()
{
    // Takes every pending connection on each signal. The timer is bound to the connection, so it
    // is dropped if the socket is deleted first.
    while (QLocalSocket *connection = _server->nextPendingConnection()) {
        connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        connect(connection, &QLocalSocket::readyRead, this, [this, connection] { answer(connection); });
        QTimer::singleShot(kRequestTimeoutMs, connection, [connection] { connection->abort(); });
    }
}

void ActivationServer::answer(QLocalSocket *connection)
{
    // Runs on every readyRead; a partial line is kept until its newline comes, unless it already
    // exceeds 64 bytes.
    if (!connection->canReadLine()) {
        if (connection->bytesAvailable() > kMaxRequestBytes)
            connection->abort();
        return;
    }
    if (connection->readLine(kMaxRequestBytes + 1) != activationRequest()) {
        connection->abort();
        return;
    }
    QWindow *window = findTopLevelWindow(QString::fromLatin1(kWindowClassName), QString::fromLatin1(kWindowTitle));
    if (window) {
        // Shown here as well as by the window's own handling of the message, which the engine may take.
        bringWindowToFront(window);
        QCoreApplication::postEvent(window, new QEvent(QEvent::Type(activationMessageId())));
    }
    connection->write(window ? kActivated : kNoWindow);
    connection->disconnectFromServer();
}

}  // namespace host
