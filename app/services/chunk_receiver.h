#pragma once

#include "app/services/chunk_file.h"
#include "app/services/upload_files.h"
#include "platform/async/completion.h"
#include "platform/http/body_sink.h"

#include <QString>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

// Buffers for chunk bodies, kept for the next chunks: fresh memory for every chunk would cost page faults on
// each one, and memory the system took back may be slow to come by again. Event loop's thread only.
class ChunkBufferPool {
public:
    // Every buffer holds one chunk, aligned for writes past the page cache.
    static constexpr qint64 kBufferBytes = upload_files::kChunkSize;
    // Buffers kept when released; beyond them, released buffers are freed.
    static constexpr std::size_t kKeptBuffers = 4;

    ChunkBufferPool() = default;
    ~ChunkBufferPool();
    ChunkBufferPool(const ChunkBufferPool &) = delete;
    ChunkBufferPool &operator=(const ChunkBufferPool &) = delete;

    char *acquire();
    void release(char *buffer);

private:
    std::vector<char *> m_kept;
};

// One chunk's body, written into the upload's temporary file while it is still arriving, so that the
// network and the disk work at the same time. The file becomes known once the session lookup answers;
// until then the bytes wait in the buffer. Lives on the event loop's thread; its writes run on workers,
// one at a time and in order.
class ChunkReceiver final : public http::BodySink, public std::enable_shared_from_this<ChunkReceiver> {
public:
    // Bytes that are worth one write while the body is still arriving.
    static constexpr qint64 kWriteStepBytes = 1024 * 1024;

    // A body that would end beyond fileSizeLimit is not written; finished() throws ChunkTooFarError then.
    ChunkReceiver(qint64 fileOffset, std::shared_ptr<ChunkBufferPool> buffers,
                  qint64 fileSizeLimit = std::numeric_limits<qint64>::max());
    ~ChunkReceiver() override;

    char *bodyBuffer(qint64 length) override;
    void bodyReceived(qint64 received) override;

    // The session lookup's answer: the file to write into, or none when there is no such session.
    void setTarget(std::optional<QString> filePath);
    void setLookupFailure(std::exception_ptr failure);

    qint64 length() const { return m_length; }
    // Whether writing the chunk had to create the file (once finished() says it was written).
    bool createdFileAnew() const { return m_file && m_file->createdAnew(); }

    // Once the whole body is in (a handler runs only then): waits for the lookup and the last write. Gives
    // false when there is no session (nothing was written); throws a failed lookup's or write's error.
    QCoro::Task<bool> finished();

private:
    struct Range {
        qint64 from;
        qint64 to;
        bool last;
    };
    std::optional<Range> nextRange() const;
    bool isSettled() const;
    // Tells a waiting finished() once everything it waits for is over.
    void reportIfSettled();
    void startWriting();
    QCoro::Task<void> writeLoop(std::shared_ptr<ChunkReceiver> keepAlive);

    const qint64 m_fileOffset;
    const qint64 m_fileSizeLimit;
    std::shared_ptr<ChunkBufferPool> m_buffers;
    char *m_buffer = nullptr;
    qint64 m_length = -1;  // unknown until the frame asks for the buffer
    qint64 m_received = 0;
    qint64 m_written = 0;
    bool m_lookupDone = false;
    std::optional<QString> m_target;
    std::unique_ptr<ChunkFile> m_file;
    bool m_writing = false;
    std::exception_ptr m_lookupFailure;
    std::exception_ptr m_writeFailure;
    platform::Completion m_settled;
};
