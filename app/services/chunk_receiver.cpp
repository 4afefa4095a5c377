#include "app/services/chunk_receiver.h"

#include "platform/http/http_server.h"

#include <QtConcurrent>
#include <stdexcept>
#include <utility>

#include <qcoro/qcorofuture.h>

static_assert(http::kMaxBodyBytes <= ChunkBufferPool::kBufferBytes, "the server takes no body larger than a buffer");

namespace {

char *allocateBuffer()
{
    auto *buffer = static_cast<char *>(std::aligned_alloc(ChunkFile::kDirectAlignment, ChunkBufferPool::kBufferBytes));
    if (!buffer)
        throw std::bad_alloc();
    return buffer;
}

}  // namespace

ChunkBufferPool::~ChunkBufferPool()
{
    for (char *buffer : m_kept)
        std::free(buffer);
}

char *ChunkBufferPool::acquire()
{
    if (m_kept.empty())
        return allocateBuffer();
    char *buffer = m_kept.back();
    m_kept.pop_back();
    return buffer;
}

void ChunkBufferPool::release(char *buffer)
{
    if (m_kept.size() < kKeptBuffers)
        m_kept.push_back(buffer);
    else
        std::free(buffer);
}

ChunkReceiver::ChunkReceiver(qint64 fileOffset, std::shared_ptr<ChunkBufferPool> buffers, qint64 fileSizeLimit)
    : m_fileOffset(fileOffset), m_fileSizeLimit(fileSizeLimit), m_buffers(std::move(buffers))
{
}

ChunkReceiver::~ChunkReceiver()
{
    if (m_buffer)
        m_buffers->release(m_buffer);
}

char *ChunkReceiver::bodyBuffer(qint64 length)
{
    Q_ASSERT(length <= ChunkBufferPool::kBufferBytes);
    m_length = length;
    try {
        upload_files::requireWithinCapacity(m_fileOffset, length, m_fileSizeLimit);
    } catch (...) {
        m_writeFailure = std::current_exception();
    }
    m_buffer = m_buffers->acquire();
    return m_buffer;
}

void ChunkReceiver::bodyReceived(qint64 received)
{
    m_received = received;
    startWriting();
    reportIfSettled();
}

void ChunkReceiver::setTarget(std::optional<QString> filePath)
{
    m_lookupDone = true;
    m_target = std::move(filePath);
    if (m_target)
        m_file = std::make_unique<ChunkFile>(*m_target);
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
    if (m_length < 0 || !m_file || m_writeFailure || m_written >= m_length)
        return std::nullopt;
    if (m_received == m_length)
        return Range{m_written, m_length, true};
    // While the body arrives, whole steps only: they keep every write aligned for the direct path.
    const qint64 steps = (m_received - m_written) / kWriteStepBytes;
    if (steps == 0)
        return std::nullopt;
    return Range{m_written, m_written + steps * kWriteStepBytes, false};
}

bool ChunkReceiver::isSettled() const
{
    // The lookup may answer before the body's length is known: nothing is settled before the whole body.
    if (m_length < 0 || !m_lookupDone || m_received < m_length || m_writing)
        return false;
    return !m_file || m_writeFailure || m_written == m_length;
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
    if (m_writing || !nextRange())
        return;
    m_writing = true;
    // Fire and forget: the loop keeps this receiver, and with it the buffer and file, alive while it writes.
    writeLoop(shared_from_this());
}

QCoro::Task<void> ChunkReceiver::writeLoop([[maybe_unused]] std::shared_ptr<ChunkReceiver> keepAlive)
{
    while (const std::optional<Range> range = nextRange()) {
        auto written = QtConcurrent::run([file = m_file.get(), data = m_buffer + range->from,
                                          length = range->to - range->from, offset = m_fileOffset + range->from,
                                          last = range->last]() -> std::exception_ptr {
            try {
                file->write(data, length, offset);
                if (last)
                    file->close();
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        });
        const std::exception_ptr failure = co_await written;
        if (failure)
            m_writeFailure = failure;
        else
            m_written = range->to;
    }
    m_writing = false;
    reportIfSettled();
}

QCoro::Task<bool> ChunkReceiver::finished()
{
    co_await m_settled;
    if (m_lookupFailure)
        std::rethrow_exception(m_lookupFailure);
    if (!m_target)
        co_return false;
    if (m_writeFailure)
        std::rethrow_exception(m_writeFailure);
    co_return true;
}
