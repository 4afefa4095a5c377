#include "platform/http/http_connection.h"

#include "platform/http/http_server.h"
#include "platform/http/request_parser.h"

#include <QPointer>
#include <QTcpSocket>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace http {

namespace {

// How much Qt may buffer from the kernel ahead of the parser while a chunked body comes in: large enough that
// a 5 MiB body needs few wake-ups.
constexpr qint64 kSocketReadBufferBytes = 1024 * 1024;
// Bytes taken from the socket per step while parsing header blocks and chunked framing.
constexpr qint64 kParseReadBytes = 64 * 1024;
// How much Qt may buffer ahead of the parser otherwise: one parse step. A fixed-length body behind the header
// block stays in the kernel until it is read straight into its buffer, and a client parks little in memory
// while its request is being handled.
constexpr qint64 kHeaderReadBufferBytes = kParseReadBytes;
// Body bytes read straight from the kernel per wake-up, beyond what Qt had buffered: large enough for few
// wake-ups per chunk, small enough that the event loop gets a turn while a fast sender's body streams in, so
// that other connections (a /ping) and whatever the body's sink waits for (its session lookup, before it can
// write the first bytes) are not kept waiting behind the whole body.
constexpr qint64 kDirectBodyReadBytes = 1024 * 1024;
// A body sink hears of the bytes at least this often while a direct read goes on, so that it can store the
// first part of a body while the rest is still coming in.
constexpr qint64 kBodyProgressStepBytes = 1024 * 1024;
// While a fixed-length body streams in, the kernel wakes the loop only once this much of it waits (SO_RCVLOWAT),
// or the rest of the body, whichever is less: a wake-up per step instead of one per arriving segment. At most
// half the socket's receive buffer, so that the sender's window never has to close for it.
constexpr qint64 kBodyWakeBytes = 256 * 1024;
// Qt's own buffer while a fixed-length body streams in: the smallest, so that nearly every byte goes from the
// kernel straight into the body in one copy rather than through Qt's buffer.
constexpr qint64 kBodySocketReadBufferBytes = 1;

// What a body refused for want of memory is told: the peer may send it again shortly.
const QString kServerBusyText = QStringLiteral("Server busy, try again");

const QByteArray kServerName = QByteArrayLiteral("morvantis-http");
const QByteArray kDefaultContentType = QByteArrayLiteral("text/plain; charset=utf-8");

// Runs one request's handler and hands the answer back. The connection may be gone by then (the client
// left, the server stopped): the answer is dropped.
QCoro::Task<void> serve(QPointer<Connection> connection, Handler handler, Request request)
{
    Response response;
    try {
        auto task = handler(request);
        response = co_await task;
    } catch (const std::exception &error) {
        qWarning().noquote() << "HTTP handler failed for" << request.method << request.pathWithQuery() << ":"
                             << error.what();
        response = internalServerError();
    } catch (...) {
        qWarning().noquote() << "HTTP handler failed for" << request.method << request.pathWithQuery()
                             << ": unknown error";
        response = internalServerError();
    }
    if (connection)
        connection->answer(std::move(response));
}

QByteArray headerSafe(QByteArray text)
{
    text.replace('\r', ' ');
    text.replace('\n', ' ');
    return text;
}

}  // namespace

Connection::Connection(QTcpSocket *socket, Handler handler, const ServerOptions &options,
                       std::shared_ptr<BodyBudget> bodyBudget, QObject *parent)
    : QObject(parent), _socket(socket), _peerAddress(socket->peerAddress()), _handler(std::move(handler)),
      _bodyPlans(options.bodyPlans), _bodyBudget(std::move(bodyBudget)),
      _parser(std::make_unique<RequestParser>()), _acceptedAt(std::chrono::steady_clock::now()),
      _idleSince(_acceptedAt), _minBodyBytesPerSecond(options.minBodyBytesPerSecond),
      _bodyRateGrace(options.bodyRateGrace)
{
    _socket->setReadBufferSize(kHeaderReadBufferBytes);
    _idleTimer.setSingleShot(true);
    _idleTimer.setInterval(options.idleTimeout);
    _headerTimer.setSingleShot(true);
    _headerTimer.setInterval(options.headerTimeout);
    _bodyRateTimer.setSingleShot(true);
    _lingerTimer.setSingleShot(true);
    _lingerTimer.setInterval(kCloseLinger);
    connect(&_idleTimer, &QTimer::timeout, this, [this] { guarded([this] { onIdleTimeout(); }); });
    connect(&_headerTimer, &QTimer::timeout, this, [this] {
        guarded([this] {
            if (_state == State::Header)
                reject(408, reasonPhrase(408));
        });
    });
    connect(&_bodyRateTimer, &QTimer::timeout, this, [this] { guarded([this] { checkBodyRate(); }); });
    connect(&_lingerTimer, &QTimer::timeout, this, &Connection::drop);
    _newcomerTimer.setSingleShot(true);
    connect(&_newcomerTimer, &QTimer::timeout, this, &Connection::settle);
    _newcomerTimer.start(options.newcomerGrace);
    connect(_socket, &QTcpSocket::readyRead, this, [this] { guarded([this] { onReadyRead(); }); });
    connect(_socket, &QTcpSocket::bytesWritten, this, [this] { guarded([this] { onBytesWritten(); }); });
    connect(_socket, &QTcpSocket::disconnected, this, [this] {
        if (!_peerEnded)
            markClosed();
    });
    connect(_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // Only the peer's end of sending: its request still gets the answer.
        if (error == QAbstractSocket::RemoteHostClosedError && _state == State::Handling && _answerFd >= 0) {
            _peerEnded = true;
            return;
        }
        drop();
    });
    _idleTimer.start();
    // Last: until here a failure leaves the socket to the server, which closes it.
    _socket->setParent(this);
    QMetaObject::invokeMethod(this, [this] { guarded([this] { takeFirstTurn(); }); }, Qt::QueuedConnection);
}

void Connection::takeFirstTurn()
{
    // Bytes the kernel holds beyond Qt's buffer come with the socket's next readyRead; until then, or until
    // the grace passes, the connection keeps its place.
    if (!_readOnce && _socket->bytesAvailable() > 0)
        onReadyRead();
}

void Connection::settle()
{
    _newcomerTimer.stop();
    if (_readOnce)
        return;
    _readOnce = true;
    emit settled();
}

Connection::~Connection() { closeAnswerDescriptor(); }

void Connection::closeAnswerDescriptor()
{
    if (_answerFd >= 0)
        ::close(std::exchange(_answerFd, -1));
}

template <class Step>
void Connection::guarded(Step step)
{
    try {
        step();
    } catch (const std::exception &error) {
        fail(error.what());
    } catch (...) {
        fail("unknown error");
    }
}

void Connection::fail(const char *what)
{
    qWarning().noquote() << "HTTP connection from" << _peerAddress.toString() << "failed:" << what;
    _inProcess = false;
    // A request still coming in is answered; otherwise (its answer is being made or written) the connection ends.
    const bool receiving = _state == State::Header || _state == State::Admitting || _state == State::FixedBody
        || _state == State::ChunkedBody;
    if (!receiving) {
        drop();
        return;
    }
    try {
        // Nothing of what the failed step was building is used again.
        _bodyTarget = nullptr;
        refuseBody(_plan.error(500, reasonPhrase(500)));
    } catch (...) {
        drop();
    }
}

std::optional<Connection::EvictionRank> Connection::evictionRank(std::chrono::steady_clock::time_point now) const
{
    switch (_state) {
    case State::Closing:
    case State::Closed:
        return EvictionRank{EvictionGroup::Closing, _idleSince};
    case State::Header:
        // A newcomer whose first bytes were not read yet may hold the request that the peer sent at once.
        if (!_readOnce)
            break;
        // Waiting for a request, or still receiving its header block: the request is not being served yet.
        if (!_completedARequest)
            return EvictionRank{EvictionGroup::NeverCompletedARequest, _acceptedAt};
        if (now - _idleSince < kRecentlyServed)
            return EvictionRank{EvictionGroup::RecentlyServed, _idleSince};
        return EvictionRank{EvictionGroup::IdleKeepAlive, _idleSince};
    case State::Admitting:
    case State::FixedBody:
    case State::ChunkedBody:
    case State::Handling:
        break;
    }
    return std::nullopt;
}

void Connection::drop()
{
    if (_state == State::Closed)
        return;
    markClosed();
    _socket->abort();
}

void Connection::markClosed()
{
    if (_state == State::Closed)
        return;
    _state = State::Closed;
    _idleTimer.stop();
    stopRequestTimers();
    _lingerTimer.stop();
    _newcomerTimer.stop();
    closeAnswerDescriptor();
    emit closed(this);
}

void Connection::restartIdleTimer()
{
    if (_state == State::Header || _state == State::FixedBody || _state == State::ChunkedBody)
        _idleTimer.start();
}

void Connection::startHeaderTimerOnFirstByte()
{
    if (_state == State::Header && !_headerTimer.isActive()
        && (!_input.isEmpty() || _socket->bytesAvailable() > 0))
        _headerTimer.start();
}

void Connection::startBodyRateTimer()
{
    _bodyStart = std::chrono::steady_clock::now();
    _bodyRateTimer.start(_bodyRateGrace);
}

qint64 Connection::bodyBytesReceived() const
{
    // Chunked body bytes wait in Request::body until a sink, if any, takes them.
    return _state == State::ChunkedBody ? _bodyReceived + _parser->request().body.size() : _bodyReceived;
}

void Connection::onIdleTimeout()
{
    if (takeWaitingBody()) {
        restartIdleTimer();
        return;
    }
    drop();
}

bool Connection::takeWaitingBody()
{
    if (_state != State::FixedBody)
        return false;
    const qint64 before = _bodyReceived;
    processInput();
    return _state != State::FixedBody || _bodyReceived > before;
}

void Connection::checkBodyRate()
{
    // Bytes below the wake-up threshold woke nobody, yet they count.
    takeWaitingBody();
    if (_state != State::FixedBody && _state != State::ChunkedBody)
        return;
    // The body may have taken the grace time plus what its bytes so far are worth at the slowest rate.
    using std::chrono::milliseconds;
    const milliseconds earned = _bodyRateGrace + milliseconds(bodyBytesReceived() * 1000 / _minBodyBytesPerSecond);
    const auto elapsed = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - _bodyStart);
    if (elapsed >= earned) {
        reject(408, reasonPhrase(408));
        return;
    }
    _bodyRateTimer.start(earned - elapsed);
}

void Connection::stopRequestTimers()
{
    _headerTimer.stop();
    _bodyRateTimer.stop();
}

void Connection::onReadyRead()
{
    settle();
    if (_state == State::Closing) {
        discardInput();
        return;
    }
    restartIdleTimer();
    processInput();
}

void Connection::onBytesWritten()
{
    if (_state == State::Closing) {
        if (_socket->bytesToWrite() == 0)
            shutdownWrite();
        return;
    }
    restartIdleTimer();
}

void Connection::processInput()
{
    // answer() may run inside a handler that was started from here; the loop below picks up from there.
    if (_inProcess)
        return;
    _inProcess = true;
    startHeaderTimerOnFirstByte();
    bool progressed = true;
    while (progressed) {
        switch (_state) {
        case State::Header:
            progressed = readHeader();
            break;
        case State::FixedBody:
            progressed = readFixedBody();
            break;
        case State::ChunkedBody:
            progressed = readChunkedBody();
            break;
        case State::Closing:
            discardInput();
            progressed = false;
            break;
        case State::Admitting:
        case State::Handling:
        case State::Closed:
            progressed = false;
            break;
        }
    }
    _inProcess = false;
}

bool Connection::pullInput()
{
    const qint64 available = _socket->bytesAvailable();
    if (available <= 0)
        return false;
    const qint64 wanted = std::min(available, kParseReadBytes);
    const qsizetype oldSize = _input.size();
    _input.resize(oldSize + wanted);
    const qint64 got = _socket->read(_input.data() + oldSize, wanted);
    _input.resize(oldSize + std::max<qint64>(got, 0));
    return got > 0;
}

void Connection::discardInput()
{
    _input.clear();
    _socket->skip(_socket->bytesAvailable());
}

bool Connection::feedParser(qsizetype maxUnparsedBytes)
{
    if (_input.isEmpty() && !pullInput())
        return false;
    switch (_parser->parse(_input, maxUnparsedBytes)) {
    case RequestParser::Step::Progress:
        return true;
    case RequestParser::Step::NeedMore:
        return pullInput();
    case RequestParser::Step::Failed:
        break;
    }
    const int status = _parser->failureStatus();
    if (status == 413 && _state == State::Header && _bodyPlans) {
        // A declared length beyond the frame's limit: the request line is in, so the route answers in its own
        // format, as it does for a length beyond its own lower limit.
        Request &request = _parser->request();
        _requestVersion = request.version;
        _headRequest = request.method == "HEAD";
        _plan = _bodyPlans(request);
    }
    if (status == 413 && (_state == State::ChunkedBody || (_state == State::Header && _bodyPlans)))
        refuseBody(_plan.error(413, QStringLiteral("Request body is larger than %1 bytes").arg(_plan.maxBytes)));
    else
        reject(status, reasonPhrase(status));
    return false;
}

bool Connection::readHeader()
{
    // The parser's own header limit (431) bounds what it leaves unparsed here.
    while (feedParser(std::numeric_limits<qsizetype>::max())) {
        if (_parser->isHeaderDone()) {
            startBody();
            return true;
        }
    }
    return false;
}

void Connection::startBody()
{
    _headerTimer.stop();
    Request &request = _parser->request();
    request.receivedAt = QDateTime::currentDateTime();
    request.receivedTick = std::chrono::steady_clock::now();
    _requestVersion = request.version;
    _keepAlive = _parser->keepAlive();
    _headRequest = request.method == "HEAD";
    if (_parser->isDone()) {
        dispatch();
        return;
    }
    _plan = _bodyPlans ? _bodyPlans(request) : BodyPlan{};
    // A chunked body may grow to the route's limit: that is the room it takes. A declared length was checked
    // against the frame's limit by the parser; the route's may be lower.
    const qint64 room = _parser->isChunked() ? _plan.maxBytes : *_parser->contentLength();
    if (room > _plan.maxBytes) {
        refuseBody(_plan.error(413, QStringLiteral("Request body is larger than %1 bytes").arg(_plan.maxBytes)));
        return;
    }
    if (_plan.sinkFor)
        _sink = _plan.sinkFor(request);
    if (!_sink) {
        beginBody(room);
        return;
    }
    // Nothing of the body is read, and no memory taken for it, until the sink takes it.
    _state = State::Admitting;
    _idleTimer.stop();
    admitBody(QPointer<Connection>(this), _sink, room);
}

void Connection::beginBody(qint64 room)
{
    if (_parser->isChunked())
        beginChunkedBody(room);
    else
        beginFixedBody(room);
}

void Connection::beginChunkedBody(qint64 room)
{
    Request &request = _parser->request();
    request.bodyMemory = _bodyBudget->tryHold(_sink ? _sink->memoryFor(room) : room, _peerAddress);
    if (!request.bodyMemory) {
        refuseBody(_plan.error(503, kServerBusyText));
        return;
    }
    if (_sink) {
        request.bodySink = _sink;
        _sink->setResume(resumeCallback());
        _bodyTarget = _sink->bodyBuffer(room);
    }
    _bodyLength = room;
    _bodyReceived = 0;
    _parser->setBodyLimit(room);
    _parser->setEager(true);
    _socket->setReadBufferSize(kSocketReadBufferBytes);
    _state = State::ChunkedBody;
    restartIdleTimer();
    startBodyRateTimer();
    sendContinueIfAsked();
}

QCoro::Task<void> Connection::admitBody(QPointer<Connection> connection, std::shared_ptr<BodySink> sink, qint64 room)
{
    std::optional<Response> refusal;
    bool failed = false;
    try {
        auto admission = sink->admit(room);
        refusal = co_await admission;
    } catch (const std::exception &error) {
        qWarning().noquote() << "HTTP body admission failed:" << error.what();
        failed = true;
    } catch (...) {
        failed = true;
    }
    if (!connection)
        co_return;
    connection->guarded([&] {
        if (failed)
            throw std::runtime_error("the body's sink could not admit it");
        connection->admitted(std::move(refusal), room);
    });
}

void Connection::admitted(std::optional<Response> refusal, qint64 room)
{
    if (_state != State::Admitting)
        return;
    if (refusal) {
        refuseBody(*refusal);
        return;
    }
    beginBody(room);
    if (_state == State::FixedBody || _state == State::ChunkedBody)
        processInput();
}

void Connection::beginFixedBody(qint64 length)
{
    Request &request = _parser->request();
    const std::shared_ptr<BodySink> &sink = _sink;
    request.bodyMemory = _bodyBudget->tryHold(sink ? sink->memoryFor(length) : length, _peerAddress);
    if (!request.bodyMemory) {
        refuseBody(_plan.error(503, kServerBusyText));
        return;
    }
    if (sink) {
        request.bodySink = sink;
        sink->setResume(resumeCallback());
        _bodyTarget = sink->bodyBuffer(length);
    } else {
        request.body.resize(qsizetype(length));
        _bodyTarget = request.body.data();
    }
    _bodyLength = length;
    _bodyReceived = 0;
    _state = State::FixedBody;
    startBodyStreaming();
    restartIdleTimer();
    startBodyRateTimer();
    sendContinueIfAsked();
}

void Connection::sendContinueIfAsked()
{
    const bool nothingSent = _input.isEmpty() && _socket->bytesAvailable() == 0;
    if (_parser->expectsContinue() && _requestVersion >= 11 && nothingSent) {
        _socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        _socket->flush();
    }
}

void Connection::refuseBody(const Response &answer)
{
    // The body, if any comes, is read and dropped while the answer goes out; then the connection ends.
    _keepAlive = false;
    writeResponse(answer, _headRequest, true);
    if (_state != State::Closed)
        closeAfterWriting();
}

std::function<void()> Connection::resumeCallback()
{
    return [connection = QPointer<Connection>(this)] {
        if (connection && (connection->_state == State::FixedBody || connection->_state == State::ChunkedBody))
            connection->guarded([&] { connection->processInput(); });
    };
}

bool Connection::readFixedBody()
{
    const std::shared_ptr<BodySink> &sink = _parser->request().bodySink;
    // As far as the sink's buffer may hold by now; the rest once it resumes the reading.
    const qint64 total = sink ? std::min(_bodyLength, sink->receivableUntil()) : _bodyLength;
    char *target = _bodyTarget;
    const qint64 before = _bodyReceived;
    if (!_input.isEmpty()) {
        const qint64 taken = std::min<qint64>(total - _bodyReceived, _input.size());
        std::memcpy(target + _bodyReceived, _input.constData(), size_t(taken));
        _input.remove(0, qsizetype(taken));
        _bodyReceived += taken;
    }
    while (_bodyReceived < total) {
        const qint64 got = _socket->read(target + _bodyReceived, total - _bodyReceived);
        if (got <= 0)
            break;
        _bodyReceived += got;
    }
    qint64 reported = before;
    const auto report = [&] {
        if (sink && _bodyReceived > reported)
            sink->bodyReceived(_bodyReceived);
        reported = _bodyReceived;
    };
    // What the kernel holds beyond Qt's buffer goes straight into the body: one copy instead of two, in
    // large reads instead of one per buffer's worth.
    const qintptr descriptor = _socket->socketDescriptor();
    const qint64 directLimit = std::min(total, _bodyReceived + kDirectBodyReadBytes);
    while (_bodyReceived < directLimit && descriptor >= 0 && _socket->bytesAvailable() == 0) {
        if (_bodyReceived - reported >= kBodyProgressStepBytes)
            report();
        const qint64 wanted = std::min(directLimit - _bodyReceived, kBodyProgressStepBytes);
        const ssize_t got = ::recv(int(descriptor), target + _bodyReceived, size_t(wanted), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        // Nothing more yet, the end, or an error: Qt's own reading notices the last two and reports them.
        if (got <= 0)
            break;
        _bodyReceived += got;
    }
    report();
    if (_bodyReceived < _bodyLength) {
        updateWakeThreshold();
        return false;
    }
    dispatch();
    return true;
}

void Connection::startBodyStreaming()
{
    _bodyStreaming = true;
    _socket->setReadBufferSize(kBodySocketReadBufferBytes);
    int receiveBuffer = 0;
    socklen_t size = sizeof(receiveBuffer);
    const qintptr descriptor = _socket->socketDescriptor();
    if (descriptor < 0 || ::getsockopt(int(descriptor), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, &size) != 0)
        receiveBuffer = 0;
    _wakeThresholdLimit = std::max<qint64>(1, receiveBuffer / 2);
}

void Connection::updateWakeThreshold()
{
    if (_bodyStreaming)
        setWakeThreshold(std::min({kBodyWakeBytes, _bodyLength - _bodyReceived, _wakeThresholdLimit}));
}

void Connection::endBodyStreaming()
{
    if (!_bodyStreaming)
        return;
    _bodyStreaming = false;
    // What follows the body (the next request, pipelined) wakes the loop at its first byte again.
    setWakeThreshold(1);
    _socket->setReadBufferSize(kHeaderReadBufferBytes);
}

void Connection::setWakeThreshold(qint64 bytes)
{
    if (bytes == _wakeThreshold)
        return;
    const qintptr descriptor = _socket->socketDescriptor();
    const int value = int(bytes);
    // Without it (never on Linux's TCP) every segment wakes the loop, as before.
    if (descriptor >= 0 && ::setsockopt(int(descriptor), SOL_SOCKET, SO_RCVLOWAT, &value, sizeof(value)) == 0)
        _wakeThreshold = bytes;
}

bool Connection::readChunkedBody()
{
    // Bytes parsed that the sink could not take yet wait, and with them the parsing.
    if (!passChunkedBytesToSink())
        return false;
    while (!_parser->isDone()) {
        // A chunk-size line or trailer that never ends is as bad as an endless header block.
        const bool progressed = feedParser(qsizetype(kMaxHeaderBytes));
        if (_state != State::ChunkedBody)
            return false;
        if (!passChunkedBytesToSink() || !progressed)
            return false;
    }
    dispatch();
    return true;
}

bool Connection::passChunkedBytesToSink()
{
    const std::shared_ptr<BodySink> &sink = _parser->request().bodySink;
    QByteArray &parsed = _parser->request().body;
    if (!sink || parsed.isEmpty())
        return true;
    // The parser keeps the body within the room that the sink's buffer has.
    if (_bodyReceived + parsed.size() > _bodyLength)
        throw std::logic_error("a chunked body outgrew its room");
    const qint64 taken = std::min<qint64>(parsed.size(), sink->receivableUntil() - _bodyReceived);
    if (taken <= 0)
        return false;
    std::memcpy(_bodyTarget + _bodyReceived, parsed.constData(), size_t(taken));
    _bodyReceived += taken;
    parsed.remove(0, qsizetype(taken));
    sink->bodyReceived(_bodyReceived);
    return parsed.isEmpty();
}

void Connection::dispatch()
{
    endBodyStreaming();
    if (const std::shared_ptr<BodySink> &sink = _parser->request().bodySink)
        sink->bodyEnded(_bodyReceived);
    _state = State::Handling;
    _idleTimer.stop();
    stopRequestTimers();
    Request request = std::move(_parser->request());
    _parser.reset();
    // The request holds the sink from here on: it goes with the request.
    _sink.reset();
    _answerFd = ::fcntl(int(_socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    // Fire and forget: serve() catches every failure of the handler and answers it.
    serve(QPointer<Connection>(this), _handler, std::move(request));
}

void Connection::answer(Response response)
{
    if (_state != State::Handling)
        return;
    if (_peerEnded) {
        answerAfterPeerEnded(response);
        return;
    }
    closeAnswerDescriptor();
    const bool close = !_keepAlive;
    writeResponse(response, _headRequest, close);
    if (_state == State::Closed)
        return;
    if (close) {
        closeAfterWriting();
        return;
    }
    resetForNextRequest();
    // Requests pipelined behind this one are already buffered; no readyRead will come for them.
    processInput();
}

void Connection::resetForNextRequest()
{
    _completedARequest = true;
    _idleSince = std::chrono::steady_clock::now();
    _plan = {};
    _sink.reset();
    _parser = std::make_unique<RequestParser>();
    _bodyReceived = 0;
    _bodyLength = 0;
    _bodyTarget = nullptr;
    _socket->setReadBufferSize(kHeaderReadBufferBytes);
    _state = State::Header;
    restartIdleTimer();
}

void Connection::answerAfterPeerEnded(const Response &response)
{
    QByteArray bytes = responseHead(response, _headRequest, true);
    if (!_headRequest)
        bytes += response.body;
    // The socket's buffer is empty (the peer sends nothing more and reads): a small answer fits whole, and
    // a larger one is cut rather than kept waiting for a peer that may be gone.
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t written = ::send(_answerFd, bytes.constData() + sent, size_t(bytes.size() - sent),
                                       MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        sent += written;
    }
    ::shutdown(_answerFd, SHUT_WR);
    markClosed();
}

void Connection::writeResponse(const Response &response, bool headOnly, bool close)
{
    _socket->write(responseHead(response, headOnly, close));
    if (!headOnly && !response.body.isEmpty())
        _socket->write(response.body);
    // Into the kernel now, so that the answer survives a forcible stop right after this step.
    _socket->flush();
}

QByteArray Connection::responseHead(const Response &response, bool headOnly, bool close) const
{
    QByteArray head;
    head.reserve(256);
    head += "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status).toLatin1()
        + "\r\n";
    bool hasContentType = false;
    for (const auto &[name, value] : response.headers) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0
            || name.compare("Connection", Qt::CaseInsensitive) == 0
            || name.compare("Server", Qt::CaseInsensitive) == 0)
            continue;
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            hasContentType = true;
        head += headerSafe(name) + ": " + headerSafe(value) + "\r\n";
    }
    if (!hasContentType)
        head += "Content-Type: " + kDefaultContentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(headOnly ? 0 : response.body.size()) + "\r\n";
    head += "Server: " + kServerName + "\r\n";
    if (close)
        head += "Connection: close\r\n";
    else if (_requestVersion < 11)
        head += "Connection: keep-alive\r\n";
    head += "\r\n";
    return head;
}

void Connection::reject(int status, const QString &text)
{
    _keepAlive = false;
    writeResponse(Response::text(status, text), false, true);
    if (_state != State::Closed)
        closeAfterWriting();
}

void Connection::closeAfterWriting()
{
    endBodyStreaming();
    _state = State::Closing;
    _idleSince = std::chrono::steady_clock::now();
    _sink.reset();
    _idleTimer.stop();
    stopRequestTimers();
    _parser.reset();
    discardInput();
    _lingerTimer.start();
    if (_socket->bytesToWrite() == 0)
        shutdownWrite();
}

void Connection::shutdownWrite()
{
    // Half-close: the peer reads the answer and sees its end, while bytes it still sends are read and
    // dropped, so the kernel does not reset the connection under the answer.
    if (_writeShutDown)
        return;
    _writeShutDown = true;
    const qintptr descriptor = _socket->socketDescriptor();
    if (descriptor >= 0)
        ::shutdown(int(descriptor), SHUT_WR);
}

}  // namespace http
