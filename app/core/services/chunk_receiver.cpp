#include "app/core/services/chunk_receiver.h"

#include "platform/http/http_server.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <utility>

static_assert(http::kMaxBodyBytes <= ChunkBufferPool::kBufferBytes, "the server takes no body larger than a buffer");

ChunkReceiver::ChunkReceiver(qint64 fileOffset, std::shared_ptr<ChunkBufferPool> buffers, qint64 fileSizeLimit)
    : _fileOffset(fileOffset), _fileSizeLimit(fileSizeLimit), _buffers(std::move(buffers))
{
}

ChunkReceiver::~ChunkReceiver()
{
    releaseBuffer();
}

void ChunkReceiver::releaseBuffer()
{
    char *buffer = std::exchange(_buffer, nullptr);
    if (!buffer)
        return;
    if (_ownBuffer)
        ChunkBufferPool::freeWhole(buffer);
    else
        _buffers->release(buffer);
}

bool ChunkReceiver::roomFits(qint64 room) const
{
    return _fileOffset <= _fileSizeLimit && room <= _fileSizeLimit - _fileOffset;
}

qint64 ChunkReceiver::memoryFor(qint64 room) const
{
    return roomFits(room) ? ChunkBufferPool::kWindowBytes : ChunkBufferPool::kBufferBytes;
}

QCoro::Task<std::optional<http::Response>> ChunkReceiver::admit(qint64)
{
    if (!_admission)
        co_return std::nullopt;
    auto admission = _admission(*this);
    co_return co_await admission;
}

QCoro::Task<std::optional<http::Response>> ChunkReceiver::answer()
{
    if (!_answer)
        co_return std::nullopt;
    auto answered = _answer(*this);
    std::optional<http::Response> response = co_await answered;
    // Answered, the chunk is no longer under way, though this receiver stays until the coroutines that hold it
    // unwind: a completion the phone sends upon this answer may be read before they do.
    _holds.clear();
    co_return response;
}

void ChunkReceiver::refuseWrites(std::exception_ptr failure)
{
    const std::lock_guard lock(_mutex);
    _writeFailure = std::move(failure);
}

char *ChunkReceiver::bodyBuffer(qint64 room)
{
    Q_ASSERT(room <= ChunkBufferPool::kBufferBytes);
    const bool fits = roomFits(room);
    _ownBuffer = !fits;
    _buffer = fits ? _buffers->acquire() : ChunkBufferPool::allocateWhole();
    const std::lock_guard lock(_mutex);
    _roomFits = fits;
    // The writer waits for the first step from here.
    _waitingForTheNetworkSince = std::chrono::steady_clock::now();
    return _buffer;
}

qint64 ChunkReceiver::receivableUntil() const
{
    const std::lock_guard lock(_mutex);
    // Bytes that nobody will write may overwrite each other.
    if (!_roomFits || writesNothingMore())
        return std::numeric_limits<qint64>::max();
    return _written + ChunkBufferPool::kWindowBytes;
}

bool ChunkReceiver::writesNothingMore() const
{
    return _writeFailure || _lastWritten;
}

void ChunkReceiver::bodyReceived(qint64 received)
{
    {
        const std::lock_guard lock(_mutex);
        _received = received;
    }
    startWriting();
    reportIfSettled();
}

void ChunkReceiver::bodyEnded(qint64 length)
{
    {
        const std::lock_guard lock(_mutex);
        _length = length;
        _received = length;
        try {
            if (!_writeFailure)
                upload_files::requireWithinCapacity(_fileOffset, length, _fileSizeLimit);
        } catch (...) {
            _writeFailure = std::current_exception();
        }
    }
    startWriting();
    reportIfSettled();
}

void ChunkReceiver::setTarget(QString filePath)
{
    auto file = std::make_unique<ChunkFile>(filePath);
    {
        const std::lock_guard lock(_mutex);
        _lookupDone = true;
        _target = std::move(filePath);
        _file = std::move(file);
    }
    startWriting();
    reportIfSettled();
}

std::optional<ChunkReceiver::Range> ChunkReceiver::nextRange() const
{
    if (!_file || _writeFailure || _lastWritten)
        return std::nullopt;
    // Even an empty body ends with a write: it makes the file when it is missing.
    if (_length >= 0)
        return Range{_written, _length, true};
    if (!_roomFits)
        return std::nullopt;
    // While the body arrives, whole steps only: few and large writes, each on whole pages.
    const qint64 steps = (_received - _written) / kWriteStepBytes;
    if (steps == 0)
        return std::nullopt;
    return Range{_written, _written + steps * kWriteStepBytes, false};
}

bool ChunkReceiver::waitsForTheNetwork() const
{
    return _file && !_writeFailure && _roomFits && _length < 0 && _written > 0
           && _received - _written < kWriteStepBytes;
}

ChunkFile::Way ChunkReceiver::nextWay(const Range &range)
{
    const auto since = std::exchange(_waitingForTheNetworkSince, std::nullopt);
    const bool waitedLong = since && std::chrono::steady_clock::now() - *since >= kWaitBeforePastCache;
    // More than a step waiting means the writer is behind, whatever held it up before.
    const bool keptUp = range.to - range.from <= kWriteStepBytes;
    return waitedLong && keptUp ? ChunkFile::Way::PastCache : ChunkFile::Way::ThroughCache;
}

bool ChunkReceiver::isSettled()
{
    const std::lock_guard lock(_mutex);
    // The lookup may answer before the body's end: nothing is settled before the whole body.
    if (_length < 0 || !_lookupDone || _writing)
        return false;
    return !_file || _writeFailure || _lastWritten;
}

void ChunkReceiver::reportIfSettled()
{
    if (!isSettled())
        return;
    // Every byte is in and written (or will never be): the buffer serves the next chunk already, while this
    // request still waits for its answer.
    releaseBuffer();
    _settled.set();
}

void ChunkReceiver::startWriting()
{
    {
        const std::lock_guard lock(_mutex);
        if (_writing || !nextRange())
            return;
        _writing = true;
    }
    // The writer keeps this receiver, and with it the buffer and file, alive, and reports back on the event loop's
    // thread: a plain task and one posted call, lighter than a future and its watcher for each step.
    QThreadPool::globalInstance()->start([self = shared_from_this()]() mutable {
        self->writeWhatIsWaiting();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self = std::move(self)] { self->reportIfSettled(); }, Qt::QueuedConnection);
    });
}

void ChunkReceiver::writeWhatIsWaiting()
{
    for (;;) {
        std::optional<Range> range;
        ChunkFile::Way way;
        {
            const std::lock_guard lock(_mutex);
            range = nextRange();
            if (!range) {
                if (waitsForTheNetwork())
                    _waitingForTheNetworkSince = std::chrono::steady_clock::now();
                // Decided under the lock: bytes that arrive from now on start a new writer.
                _writing = false;
                return;
            }
            way = nextWay(*range);
        }
        std::exception_ptr failure;
        try {
            _file->write(_buffer + range->from, range->to - range->from, _fileOffset + range->from, way);
            if (range->last)
                _file->finish();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard lock(_mutex);
            if (failure) {
                _writeFailure = failure;
            } else {
                _written = range->to;
                _lastWritten = range->last;
            }
            if (_length >= 0)
                continue;
        }
        // The window moved on (or, after a failure, opened wide): the reader may be waiting for it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self = shared_from_this()] { self->resume(); }, Qt::QueuedConnection);
    }
}

QCoro::Task<bool> ChunkReceiver::finished()
{
    co_await _settled;
    if (!_target)
        co_return false;
    const std::lock_guard lock(_mutex);
    if (_writeFailure)
        std::rethrow_exception(_writeFailure);
    co_return true;
}
