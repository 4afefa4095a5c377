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

#include <sys/ioctl.h>
#include <sys/socket.h>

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
    : QObject(parent), m_socket(socket), m_peerAddress(socket->peerAddress()), m_handler(std::move(handler)),
      m_bodyPlans(options.bodyPlans), m_bodyBudget(std::move(bodyBudget)),
      m_parser(std::make_unique<RequestParser>()), m_acceptedAt(std::chrono::steady_clock::now()),
      m_idleSince(m_acceptedAt), m_minBodyBytesPerSecond(options.minBodyBytesPerSecond),
      m_bodyRateGrace(options.bodyRateGrace)
{
    m_socket->setReadBufferSize(kHeaderReadBufferBytes);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(options.idleTimeout);
    m_headerTimer.setSingleShot(true);
    m_headerTimer.setInterval(options.headerTimeout);
    m_bodyRateTimer.setSingleShot(true);
    m_lingerTimer.setSingleShot(true);
    m_lingerTimer.setInterval(kCloseLinger);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { guarded([this] { onIdleTimeout(); }); });
    connect(&m_headerTimer, &QTimer::timeout, this, [this] {
        guarded([this] {
            if (m_state == State::Header)
                reject(408, reasonPhrase(408));
        });
    });
    connect(&m_bodyRateTimer, &QTimer::timeout, this, [this] { guarded([this] { checkBodyRate(); }); });
    connect(&m_lingerTimer, &QTimer::timeout, this, &Connection::drop);
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { guarded([this] { onReadyRead(); }); });
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { guarded([this] { onBytesWritten(); }); });
    connect(m_socket, &QTcpSocket::disconnected, this, &Connection::markClosed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &Connection::drop);
    m_idleTimer.start();
    // Last: until here a failure leaves the socket to the server, which closes it.
    m_socket->setParent(this);
    QMetaObject::invokeMethod(this, [this] { guarded([this] { takeFirstTurn(); }); }, Qt::QueuedConnection);
}

void Connection::takeFirstTurn()
{
    if (m_readOnce)
        return;
    if (m_socket->bytesAvailable() > 0) {
        onReadyRead();
        return;
    }
    // Bytes the kernel holds come with the socket's next readyRead; until then the connection keeps its place.
    int pending = 0;
    if (::ioctl(int(m_socket->socketDescriptor()), FIONREAD, &pending) != 0 || pending == 0)
        m_readOnce = true;
}

Connection::~Connection() = default;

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
    qWarning().noquote() << "HTTP connection from" << m_peerAddress.toString() << "failed:" << what;
    m_inProcess = false;
    // A request still coming in is answered; otherwise (its answer is being made or written) the connection ends.
    const bool receiving = m_state == State::Header || m_state == State::Admitting || m_state == State::FixedBody
        || m_state == State::ChunkedBody;
    if (!receiving) {
        drop();
        return;
    }
    try {
        // Nothing of what the failed step was building is used again.
        m_bodyTarget = nullptr;
        refuseBody(m_plan.error(500, reasonPhrase(500)));
    } catch (...) {
        drop();
    }
}

std::optional<Connection::EvictionRank> Connection::evictionRank() const
{
    switch (m_state) {
    case State::Closing:
    case State::Closed:
        return EvictionRank{0, m_idleSince};
    case State::Header:
        // A newcomer whose first bytes were not read yet may hold the request that the peer sent at once.
        if (!m_readOnce)
            break;
        // Waiting for a request, or still receiving its header block: the request is not being served yet.
        if (!m_completedARequest)
            return EvictionRank{1, m_acceptedAt};
        return EvictionRank{2, m_idleSince};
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
    if (m_state == State::Closed)
        return;
    markClosed();
    m_socket->abort();
}

void Connection::markClosed()
{
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    m_idleTimer.stop();
    stopRequestTimers();
    m_lingerTimer.stop();
    emit closed(this);
}

void Connection::restartIdleTimer()
{
    if (m_state == State::Header || m_state == State::FixedBody || m_state == State::ChunkedBody)
        m_idleTimer.start();
}

void Connection::startHeaderTimerOnFirstByte()
{
    if (m_state == State::Header && !m_headerTimer.isActive()
        && (!m_input.isEmpty() || m_socket->bytesAvailable() > 0))
        m_headerTimer.start();
}

void Connection::startBodyRateTimer()
{
    m_bodyStart = std::chrono::steady_clock::now();
    m_bodyRateTimer.start(m_bodyRateGrace);
}

qint64 Connection::bodyBytesReceived() const
{
    // Chunked body bytes wait in Request::body until a sink, if any, takes them.
    return m_state == State::ChunkedBody ? m_bodyReceived + m_parser->request().body.size() : m_bodyReceived;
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
    if (m_state != State::FixedBody)
        return false;
    const qint64 before = m_bodyReceived;
    processInput();
    return m_state != State::FixedBody || m_bodyReceived > before;
}

void Connection::checkBodyRate()
{
    // Bytes below the wake-up threshold woke nobody, yet they count.
    takeWaitingBody();
    if (m_state != State::FixedBody && m_state != State::ChunkedBody)
        return;
    // The body may have taken the grace time plus what its bytes so far are worth at the slowest rate.
    using std::chrono::milliseconds;
    const milliseconds earned = m_bodyRateGrace + milliseconds(bodyBytesReceived() * 1000 / m_minBodyBytesPerSecond);
    const auto elapsed = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - m_bodyStart);
    if (elapsed >= earned) {
        reject(408, reasonPhrase(408));
        return;
    }
    m_bodyRateTimer.start(earned - elapsed);
}

void Connection::stopRequestTimers()
{
    m_headerTimer.stop();
    m_bodyRateTimer.stop();
}

void Connection::onReadyRead()
{
    m_readOnce = true;
    if (m_state == State::Closing) {
        discardInput();
        return;
    }
    restartIdleTimer();
    processInput();
}

void Connection::onBytesWritten()
{
    if (m_state == State::Closing) {
        if (m_socket->bytesToWrite() == 0)
            shutdownWrite();
        return;
    }
    restartIdleTimer();
}

void Connection::processInput()
{
    // answer() may run inside a handler that was started from here; the loop below picks up from there.
    if (m_inProcess)
        return;
    m_inProcess = true;
    startHeaderTimerOnFirstByte();
    bool progressed = true;
    while (progressed) {
        switch (m_state) {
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
    m_inProcess = false;
}

bool Connection::pullInput()
{
    const qint64 available = m_socket->bytesAvailable();
    if (available <= 0)
        return false;
    const qint64 wanted = std::min(available, kParseReadBytes);
    const qsizetype oldSize = m_input.size();
    m_input.resize(oldSize + wanted);
    const qint64 got = m_socket->read(m_input.data() + oldSize, wanted);
    m_input.resize(oldSize + std::max<qint64>(got, 0));
    return got > 0;
}

void Connection::discardInput()
{
    m_input.clear();
    m_socket->skip(m_socket->bytesAvailable());
}

bool Connection::feedParser(qsizetype maxUnparsedBytes)
{
    if (m_input.isEmpty() && !pullInput())
        return false;
    switch (m_parser->parse(m_input, maxUnparsedBytes)) {
    case RequestParser::Step::Progress:
        return true;
    case RequestParser::Step::NeedMore:
        return pullInput();
    case RequestParser::Step::Failed:
        break;
    }
    const int status = m_parser->failureStatus();
    if (status == 413 && m_state == State::ChunkedBody)
        refuseBody(m_plan.error(413, QStringLiteral("Request body is larger than %1 bytes").arg(m_plan.maxBytes)));
    else
        reject(status, reasonPhrase(status));
    return false;
}

bool Connection::readHeader()
{
    // The parser's own header limit (431) bounds what it leaves unparsed here.
    while (feedParser(std::numeric_limits<qsizetype>::max())) {
        if (m_parser->isHeaderDone()) {
            startBody();
            return true;
        }
    }
    return false;
}

void Connection::startBody()
{
    m_headerTimer.stop();
    Request &request = m_parser->request();
    request.receivedAt = QDateTime::currentDateTime();
    request.receivedTick = std::chrono::steady_clock::now();
    m_requestVersion = request.version;
    m_keepAlive = m_parser->keepAlive();
    m_headRequest = request.method == "HEAD";
    if (m_parser->isDone()) {
        dispatch();
        return;
    }
    m_plan = m_bodyPlans ? m_bodyPlans(request) : BodyPlan{};
    // A chunked body may grow to the route's limit: that is the room it takes. A declared length was checked
    // against the frame's limit by the parser; the route's may be lower.
    const qint64 room = m_parser->isChunked() ? m_plan.maxBytes : *m_parser->contentLength();
    if (room > m_plan.maxBytes) {
        refuseBody(m_plan.error(413, QStringLiteral("Request body is larger than %1 bytes").arg(m_plan.maxBytes)));
        return;
    }
    if (m_plan.sinkFor)
        m_sink = m_plan.sinkFor(request);
    if (!m_sink) {
        beginBody(room);
        return;
    }
    // Nothing of the body is read, and no memory taken for it, until the sink takes it.
    m_state = State::Admitting;
    m_idleTimer.stop();
    admitBody(QPointer<Connection>(this), m_sink, room);
}

void Connection::beginBody(qint64 room)
{
    if (m_parser->isChunked())
        beginChunkedBody(room);
    else
        beginFixedBody(room);
}

void Connection::beginChunkedBody(qint64 room)
{
    Request &request = m_parser->request();
    request.bodyMemory = m_bodyBudget->tryHold(m_sink ? m_sink->memoryFor(room) : room);
    if (!request.bodyMemory) {
        refuseBody(m_plan.error(503, kServerBusyText));
        return;
    }
    if (m_sink) {
        request.bodySink = m_sink;
        m_bodyTarget = m_sink->bodyBuffer(room);
    }
    m_bodyLength = room;
    m_bodyReceived = 0;
    m_parser->setBodyLimit(room);
    m_parser->setEager(true);
    m_socket->setReadBufferSize(kSocketReadBufferBytes);
    m_state = State::ChunkedBody;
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
    if (m_state != State::Admitting)
        return;
    if (refusal) {
        refuseBody(*refusal);
        return;
    }
    beginBody(room);
    if (m_state == State::FixedBody || m_state == State::ChunkedBody)
        processInput();
}

void Connection::beginFixedBody(qint64 length)
{
    Request &request = m_parser->request();
    const std::shared_ptr<BodySink> &sink = m_sink;
    request.bodyMemory = m_bodyBudget->tryHold(sink ? sink->memoryFor(length) : length);
    if (!request.bodyMemory) {
        refuseBody(m_plan.error(503, kServerBusyText));
        return;
    }
    if (sink) {
        request.bodySink = sink;
        m_bodyTarget = sink->bodyBuffer(length);
    } else {
        request.body.resize(qsizetype(length));
        m_bodyTarget = request.body.data();
    }
    m_bodyLength = length;
    m_bodyReceived = 0;
    m_state = State::FixedBody;
    startBodyStreaming();
    restartIdleTimer();
    startBodyRateTimer();
    sendContinueIfAsked();
}

void Connection::sendContinueIfAsked()
{
    const bool nothingSent = m_input.isEmpty() && m_socket->bytesAvailable() == 0;
    if (m_parser->expectsContinue() && m_requestVersion >= 11 && nothingSent) {
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        m_socket->flush();
    }
}

void Connection::refuseBody(const Response &answer)
{
    // The body, if any comes, is read and dropped while the answer goes out; then the connection ends.
    m_keepAlive = false;
    writeResponse(answer, m_headRequest, true);
    if (m_state != State::Closed)
        closeAfterWriting();
}

bool Connection::readFixedBody()
{
    const qint64 total = m_bodyLength;
    char *target = m_bodyTarget;
    const qint64 before = m_bodyReceived;
    if (!m_input.isEmpty()) {
        const qint64 taken = std::min<qint64>(total - m_bodyReceived, m_input.size());
        std::memcpy(target + m_bodyReceived, m_input.constData(), size_t(taken));
        m_input.remove(0, qsizetype(taken));
        m_bodyReceived += taken;
    }
    while (m_bodyReceived < total) {
        const qint64 got = m_socket->read(target + m_bodyReceived, total - m_bodyReceived);
        if (got <= 0)
            break;
        m_bodyReceived += got;
    }
    const std::shared_ptr<BodySink> &sink = m_parser->request().bodySink;
    qint64 reported = before;
    const auto report = [&] {
        if (sink && m_bodyReceived > reported)
            sink->bodyReceived(m_bodyReceived);
        reported = m_bodyReceived;
    };
    // What the kernel holds beyond Qt's buffer goes straight into the body: one copy instead of two, in
    // large reads instead of one per buffer's worth.
    const qintptr descriptor = m_socket->socketDescriptor();
    const qint64 directLimit = std::min(total, m_bodyReceived + kDirectBodyReadBytes);
    while (m_bodyReceived < directLimit && descriptor >= 0 && m_socket->bytesAvailable() == 0) {
        if (m_bodyReceived - reported >= kBodyProgressStepBytes)
            report();
        const qint64 wanted = std::min(directLimit - m_bodyReceived, kBodyProgressStepBytes);
        const ssize_t got = ::recv(int(descriptor), target + m_bodyReceived, size_t(wanted), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        // Nothing more yet, the end, or an error: Qt's own reading notices the last two and reports them.
        if (got <= 0)
            break;
        m_bodyReceived += got;
    }
    report();
    if (m_bodyReceived < total) {
        updateWakeThreshold();
        return false;
    }
    dispatch();
    return true;
}

void Connection::startBodyStreaming()
{
    m_bodyStreaming = true;
    m_socket->setReadBufferSize(kBodySocketReadBufferBytes);
    int receiveBuffer = 0;
    socklen_t size = sizeof(receiveBuffer);
    const qintptr descriptor = m_socket->socketDescriptor();
    if (descriptor < 0 || ::getsockopt(int(descriptor), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, &size) != 0)
        receiveBuffer = 0;
    m_wakeThresholdLimit = std::max<qint64>(1, receiveBuffer / 2);
}

void Connection::updateWakeThreshold()
{
    if (m_bodyStreaming)
        setWakeThreshold(std::min({kBodyWakeBytes, m_bodyLength - m_bodyReceived, m_wakeThresholdLimit}));
}

void Connection::endBodyStreaming()
{
    if (!m_bodyStreaming)
        return;
    m_bodyStreaming = false;
    // What follows the body (the next request, pipelined) wakes the loop at its first byte again.
    setWakeThreshold(1);
    m_socket->setReadBufferSize(kHeaderReadBufferBytes);
}

void Connection::setWakeThreshold(qint64 bytes)
{
    if (bytes == m_wakeThreshold)
        return;
    const qintptr descriptor = m_socket->socketDescriptor();
    const int value = int(bytes);
    // Without it (never on Linux's TCP) every segment wakes the loop, as before.
    if (descriptor >= 0 && ::setsockopt(int(descriptor), SOL_SOCKET, SO_RCVLOWAT, &value, sizeof(value)) == 0)
        m_wakeThreshold = bytes;
}

bool Connection::readChunkedBody()
{
    while (!m_parser->isDone()) {
        // A chunk-size line or trailer that never ends is as bad as an endless header block.
        const bool progressed = feedParser(qsizetype(kMaxHeaderBytes));
        if (m_state != State::ChunkedBody)
            return false;
        passChunkedBytesToSink();
        if (!progressed)
            return false;
    }
    dispatch();
    return true;
}

void Connection::passChunkedBytesToSink()
{
    const std::shared_ptr<BodySink> &sink = m_parser->request().bodySink;
    QByteArray &parsed = m_parser->request().body;
    if (!sink || parsed.isEmpty())
        return;
    // The parser keeps the body within the room that the sink's buffer has.
    if (m_bodyReceived + parsed.size() > m_bodyLength)
        throw std::logic_error("a chunked body outgrew its room");
    std::memcpy(m_bodyTarget + m_bodyReceived, parsed.constData(), size_t(parsed.size()));
    m_bodyReceived += parsed.size();
    parsed.truncate(0);
    sink->bodyReceived(m_bodyReceived);
}

void Connection::dispatch()
{
    endBodyStreaming();
    if (const std::shared_ptr<BodySink> &sink = m_parser->request().bodySink)
        sink->bodyEnded(m_bodyReceived);
    m_state = State::Handling;
    m_idleTimer.stop();
    stopRequestTimers();
    Request request = std::move(m_parser->request());
    m_parser.reset();
    // The request holds the sink from here on: it goes with the request.
    m_sink.reset();
    // Fire and forget: serve() catches every failure of the handler and answers it.
    serve(QPointer<Connection>(this), m_handler, std::move(request));
}

void Connection::answer(Response response)
{
    if (m_state != State::Handling)
        return;
    const bool close = !m_keepAlive;
    writeResponse(response, m_headRequest, close);
    if (m_state == State::Closed)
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
    m_completedARequest = true;
    m_idleSince = std::chrono::steady_clock::now();
    m_plan = {};
    m_sink.reset();
    m_parser = std::make_unique<RequestParser>();
    m_bodyReceived = 0;
    m_bodyLength = 0;
    m_bodyTarget = nullptr;
    m_socket->setReadBufferSize(kHeaderReadBufferBytes);
    m_state = State::Header;
    restartIdleTimer();
}

void Connection::writeResponse(const Response &response, bool headOnly, bool close)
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
    else if (m_requestVersion < 11)
        head += "Connection: keep-alive\r\n";
    head += "\r\n";
    m_socket->write(head);
    if (!headOnly && !response.body.isEmpty())
        m_socket->write(response.body);
    // Into the kernel now, so that the answer survives a forcible stop right after this step.
    m_socket->flush();
}

void Connection::reject(int status, const QString &text)
{
    m_keepAlive = false;
    writeResponse(Response::text(status, text), false, true);
    if (m_state != State::Closed)
        closeAfterWriting();
}

void Connection::closeAfterWriting()
{
    endBodyStreaming();
    m_state = State::Closing;
    m_idleSince = std::chrono::steady_clock::now();
    m_sink.reset();
    m_idleTimer.stop();
    stopRequestTimers();
    m_parser.reset();
    discardInput();
    m_lingerTimer.start();
    if (m_socket->bytesToWrite() == 0)
        shutdownWrite();
}

void Connection::shutdownWrite()
{
    // Half-close: the peer reads the answer and sees its end, while bytes it still sends are read and
    // dropped, so the kernel does not reset the connection under the answer.
    if (m_writeShutDown)
        return;
    m_writeShutDown = true;
    const qintptr descriptor = m_socket->socketDescriptor();
    if (descriptor >= 0)
        ::shutdown(int(descriptor), SHUT_WR);
}

}  // namespace http
