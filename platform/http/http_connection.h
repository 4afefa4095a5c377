#pragma once

#include "platform/http/body_budget.h"
#include "platform/http/body_sink.h"
#include "platform/http/http_handler.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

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
    Connection(QTcpSocket *socket, Handler handler, const ServerOptions &options,
               std::shared_ptr<BodyBudget> bodyBudget, QObject *parent);
    ~Connection() override;

    QHostAddress peerAddress() const { return _peerAddress; }

    // How readily the connection gives up its place to a new one when every place is taken; lower goes
    // first, none never (a request of it is being received or served, or it is a newcomer not read yet).
    enum class EvictionGroup {
        Closing,
        NeverCompletedARequest,  // silent, or still sending its header block
        IdleKeepAlive,           // between the requests of a keep-alive connection
        RecentlyServed,          // idle keep-alive that completed a request within kRecentlyServed
    };
    struct EvictionRank {
        EvictionGroup group;
        std::chrono::steady_clock::time_point since;  // earlier goes first within a group
    };
    std::optional<EvictionRank> evictionRank(std::chrono::steady_clock::time_point now) const;
    // Accepted, and neither were its first bytes read nor did the grace for them pass.
    bool waitsForFirstRead() const { return !_readOnce && _state == State::Header; }

    // Closes at once; an answer still being made is thrown away.
    void drop();
    // The answer to the request that is being handled; ignored once the connection is closed.
    void answer(Response response);

signals:
    void closed(http::Connection *connection);
    // Its first bytes were read, or did not come within the grace: from now on it may give its place.
    void settled();

private:
    enum class State { Header, Admitting, FixedBody, ChunkedBody, Handling, Closing, Closed };

    // Runs one step of the connection; a failure in it (std::bad_alloc, say) ends the request with 500 or
    // the connection, never reaches the event loop.
    template <class Step>
    void guarded(Step step);
    void fail(const char *what);

    // Once the loop is back from accepting: reads what came with the connection.
    void takeFirstTurn();
    void settle();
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
    // `room`: the declared length, or the route's limit for a chunked body.
    void beginBody(qint64 room);
    void beginFixedBody(qint64 length);
    void beginChunkedBody(qint64 room);
    // Moves what the parser took of a chunked body on into the sink's buffer, when a sink takes it, as far as
    // the sink takes it by now; gives whether nothing is left waiting.
    bool passChunkedBytesToSink();
    // What a body's sink calls when it takes more of the body.
    std::function<void()> resumeCallback();
    // Asks the sink whether the body may come, then goes on with the connection if it is still there.
    static QCoro::Task<void> admitBody(QPointer<Connection> connection, std::shared_ptr<BodySink> sink,
                                       qint64 room);
    void admitted(std::optional<Response> refusal, qint64 room);
    void refuseBody(const Response &answer);
    void sendContinueIfAsked();
    void dispatch();
    void reject(int status, const QString &text);
    void writeResponse(const Response &response, bool headOnly, bool close);
    QByteArray responseHead(const Response &response, bool headOnly, bool close) const;
    // The peer ended its side while its request was handled: the answer goes out through _answerFd.
    void answerAfterPeerEnded(const Response &response);
    void closeAnswerDescriptor();
    void closeAfterWriting();
    void shutdownWrite();
    bool pullInput();
    void discardInput();
    void markClosed();
    void restartIdleTimer();
    void startHeaderTimerOnFirstByte();
    void startBodyRateTimer();
    void checkBodyRate();
    void onIdleTimeout();
    // Takes in what waits of a fixed-length body below the wake-up threshold; true when bytes came or the
    // connection moved on.
    bool takeWaitingBody();
    // How the socket is read while a fixed-length body streams in: few wake-ups, one copy.
    void startBodyStreaming();
    void updateWakeThreshold();
    void endBodyStreaming();
    void setWakeThreshold(qint64 bytes);
    qint64 bodyBytesReceived() const;
    void stopRequestTimers();
    void resetForNextRequest();

    QTcpSocket *_socket;
    QHostAddress _peerAddress;
    Handler _handler;
    BodyPlanner _bodyPlans;
    std::shared_ptr<BodyBudget> _bodyBudget;
    BodyPlan _plan;  // the current request's, once its header block is in
    std::shared_ptr<BodySink> _sink;  // the current request's, when one takes its body
    State _state = State::Header;
    std::unique_ptr<RequestParser> _parser;
    QByteArray _input;  // read from the socket, not yet consumed by the parser
    qint64 _bodyReceived = 0;
    qint64 _bodyLength = 0;  // a fixed-length body's length; a chunked body's room
    char *_bodyTarget = nullptr;  // where the body goes: Request::body or a sink's buffer (chunked: a sink's only)
    bool _bodyStreaming = false;
    qint64 _wakeThreshold = 1;       // the socket's SO_RCVLOWAT
    qint64 _wakeThresholdLimit = 1;  // half the receive buffer, as it was when the body began
    int _requestVersion = 11;
    bool _keepAlive = true;
    bool _headRequest = false;
    bool _inProcess = false;
    bool _writeShutDown = false;
    bool _completedARequest = false;
    // A second descriptor of the socket while a request is handled: a client that half-closes after its
    // request (shutdown(SHUT_WR)) makes Qt close the socket, and the answer is still owed.
    int _answerFd = -1;
    bool _peerEnded = false;
    bool _readOnce = false;  // the socket was read at least once, or nothing came within the newcomer's grace
    std::chrono::steady_clock::time_point _acceptedAt;
    std::chrono::steady_clock::time_point _idleSince;  // end of the last answer
    qint64 _minBodyBytesPerSecond;
    std::chrono::milliseconds _bodyRateGrace;
    std::chrono::steady_clock::time_point _bodyStart;
    QTimer _idleTimer;
    QTimer _headerTimer;    // the request's header block must be complete when it fires
    QTimer _bodyRateTimer;  // fires when the body received so far is no longer enough
    QTimer _lingerTimer;
    QTimer _newcomerTimer;  // the newcomer's grace for its first bytes
};

}  // namespace http
