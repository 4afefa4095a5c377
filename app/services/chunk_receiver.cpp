#include "app/services/chunk_receiver.h"

#include "platform/http/http_server.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <utility>

static_assert(http::kMaxBodyBytes <= ChunkBufferPool::kBufferBytes, "the server takes no body larger than a buffer");

ChunkReceiver::ChunkReceiver(qint64 fileOffset, std::shared_ptr<ChunkBufferPool> buffers, qint64 fileSizeLimit)
    : m_fileOffset(fileOffset), m_fileSizeLimit(fileSizeLimit), m_buffers(std::move(buffers))
{
}

ChunkReceiver::~ChunkReceiver()
{
    if (m_buffer)
        m_buffers->release(m_buffer);
}

QCoro::Task<std::optional<http::Response>> ChunkReceiver::admit(qint64)
{
    if (!m_admission)
        co_return std::nullopt;
    auto admission = m_admission(*this);
    co_return co_await admission;
}

QCoro::Task<std::optional<http::Response>> ChunkReceiver::answer()
{
    if (!m_answer)
        co_return std::nullopt;
    auto answered = m_answer(*this);
    co_return co_await answered;
}

void ChunkReceiver::refuseWrites(std::exception_ptr failure)
{
    const std::lock_guard lock(m_mutex);
    m_writeFailure = std::move(failure);
}

char *ChunkReceiver::bodyBuffer(qint64 room)
{
    Q_ASSERT(room <= ChunkBufferPool::kBufferBytes);
    m_buffer = m_buffers->acquire();
    const std::lock_guard lock(m_mutex);
    m_roomFits = m_fileOffset <= m_fileSizeLimit && room <= m_fileSizeLimit - m_fileOffset;
    return m_buffer;
}

void ChunkReceiver::bodyReceived(qint64 received)
{
    {
        const std::lock_guard lock(m_mutex);
        m_received = received;
    }
    startWriting();
    reportIfSettled();
}

void ChunkReceiver::bodyEnded(qint64 length)
{
    {
        const std::lock_guard lock(m_mutex);
        m_length = length;
        m_received = length;
        m_unwrittenAtLastByte = m_length - m_written;
        try {
            if (!m_writeFailure)
                upload_files::requireWithinCapacity(m_fileOffset, length, m_fileSizeLimit);
        } catch (...) {
            m_writeFailure = std::current_exception();
        }
    }
    startWriting();
    reportIfSettled();
}

void ChunkReceiver::setTarget(std::optional<QString> filePath)
{
    m_lookupDone = true;
    m_target = std::move(filePath);
    if (m_target) {
        auto file = std::make_unique<ChunkFile>(*m_target);
        const std::lock_guard lock(m_mutex);
        m_file = std::move(file);
    }
    startWriting();
    reportIfSettled();
}

void ChunkReceiver::setLookupFailure(std::exception_ptr failure)
{
    m_lookupDone = true;
    m_lookupFailure = std::move(failure);
    reportIfSettled();
}

std::optional<ChunkReceiver::Range> ChunkReceiver::nextRange() const
{
    if (!m_file || m_writeFailure || m_lastWritten)
        return std::nullopt;
    // Even an empty body ends with a write: it makes the file when it is missing.
    if (m_length >= 0)
        return Range{m_written, m_length, true};
    if (!m_roomFits)
        return std::nullopt;
    // While the body arrives, whole steps only: few and large writes, each on whole pages.
    const qint64 steps = (m_received - m_written) / kWriteStepBytes;
    if (steps == 0)
        return std::nullopt;
    return Range{m_written, m_written + steps * kWriteStepBytes, false};
}

bool ChunkReceiver::isSettled()
{
    const std::lock_guard lock(m_mutex);
    // The lookup may answer before the body's end: nothing is settled before the whole body.
    if (m_length < 0 || !m_lookupDone || m_writing)
        return false;
    return !m_file || m_writeFailure || m_lastWritten;
}

void ChunkReceiver::reportIfSettled()
{
    if (!isSettled())
        return;
    // Every byte is in and written (or will never be): the buffer serves the next chunk already, while this
    // request still waits for its answer.
    if (m_buffer)
        m_buffers->release(std::exchange(m_buffer, nullptr));
    m_settled.set();
}

void ChunkReceiver::startWriting()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_writing || !nextRange())
            return;
        m_writing = true;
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
        {
            const std::lock_guard lock(m_mutex);
            range = nextRange();
            if (!range) {
                // Decided under the lock: bytes that arrive from now on start a new writer.
                m_writing = false;
                return;
            }
        }
        std::exception_ptr failure;
        try {
            m_file->write(m_buffer + range->from, range->to - range->from, m_fileOffset + range->from);
            if (range->last) {
                m_file->finish();
                flushEarlyWhenDue();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(m_mutex);
        if (failure) {
            m_writeFailure = failure;
        } else {
            m_written = range->to;
            m_lastWritten = range->last;
        }
    }
}

void ChunkReceiver::flushEarlyWhenDue() const
{
    if (m_fileOffset / kEarlyFlushBytes == (m_fileOffset + m_length) / kEarlyFlushBytes)
        return;
    {
        const std::lock_guard lock(m_mutex);
        if (m_unwrittenAtLastByte > kKeptUpBytes)
            return;
    }
    // Not awaited: the chunk's answer never waits for it, and the completion's own flush is the one that counts.
    QThreadPool::globalInstance()->start([path = *m_target] { upload_files::flushQuietly(path); });
}

QCoro::Task<bool> ChunkReceiver::finished()
{
    co_await m_settled;
    if (m_lookupFailure)
        std::rethrow_exception(m_lookupFailure);
    if (!m_target)
        co_return false;
    const std::lock_guard lock(m_mutex);
    if (m_writeFailure)
        std::rethrow_exception(m_writeFailure);
    co_return true;
}
