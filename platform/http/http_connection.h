#pragma once

#include "platform/http/body_sink.h"
#include "platform/http/http_handler.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>

class QTcpSocket;

namespace http {

class RequestParser;
struct ServerOptions;

// One client connection of the server: reads requests one after the other, hands each whole request to
// the handler and writes the answers in request order. Never deletes itself inside a call: a closed
// connection tells the server, which deletes it later.
class Connection : public QObject {
    Q_OBJECT
public:
    Connection(QTcpSocket *socket, Handler handler, const ServerOptions &options, QObject *parent);
    ~Connection() override;

    QHostAddress peerAddress() const { return m_peerAddress; }

    // Closes at once; an answer still being made is thrown away.
    void drop();
    // The answer to the request that is being handled; ignored once the connection is closed.
    void answer(Response response);

signals:
    void closed(http::Connection *connection);

private:
    enum class State { Header, FixedBody, ChunkedBody, Handling, Closing, Closed };

    void onReadyRead();
    void onBytesWritten();
    void processInput();
    // One step of the parser over the bytes read so far. False while it waits for more bytes, and when the
    // request was rejected (unparsed bytes beyond maxUnparsedBytes, or a parse error).
    bool feedParser(qsizetype maxUnparsedBytes);
    bool readHeader();
    bool readFixedBody();
    bool readChunkedBody();
    void startBody();
    void dispatch();
    void reject(int status, const QString &text);
    void writeResponse(const Response &response, bool headOnly, bool close);
    void closeAfterWriting();
    void shutdownWrite();
    bool pullInput();
    void discardInput();
    void markClosed();
    void restartIdleTimer();
    void startHeaderTimerOnFirstByte();
    void startBodyRateTimer();
    void checkBodyRate();
    qint64 bodyBytesReceived() const;
    void stopRequestTimers();
    void resetForNextRequest();

    QTcpSocket *m_socket;
    QHostAddress m_peerAddress;
    Handler m_handler;
    BodySinkProvider m_bodySinks;
    State m_state = State::Header;
    std::unique_ptr<RequestParser> m_parser;
    QByteArray m_input;  // read from the socket, not yet consumed by the parser
    qint64 m_bodyReceived = 0;
    qint64 m_bodyLength = 0;
    char *m_bodyTarget = nullptr;  // where a fixed-length body goes: Request::body or a sink's buffer
    int m_requestVersion = 11;
    bool m_keepAlive = true;
    bool m_headRequest = false;
    bool m_inProcess = false;
    bool m_writeShutDown = false;
    qint64 m_minBodyBytesPerSecond;
    std::chrono::milliseconds m_bodyRateGrace;
    std::chrono::steady_clock::time_point m_bodyStart;
    QTimer m_idleTimer;
    QTimer m_headerTimer;    // the request's header block must be complete when it fires
    QTimer m_bodyRateTimer;  // fires when the body received so far is no longer enough
    QTimer m_lingerTimer;
};

}  // namespace http
