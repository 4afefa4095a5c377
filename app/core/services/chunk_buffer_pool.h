#pragma once

#include "app/core/services/upload_files.h"

#include <QTimer>
#include <chrono>
#include <cstddef>
#include <vector>

// Buffers for chunk bodies, kept for the next chunks while uploads go on: fresh memory for every chunk
// would cost page faults on each one. Once the uploads pause, all but one go back to the system. Event
// loop's thread only.
//
// A buffer spans a whole chunk's addresses, but holds only kWindowBytes of memory: the same window is
// mapped again and again along the span, so byte n and byte n + kWindowBytes share their memory. A body may
// run at most a window ahead of what was written of it.
class ChunkBufferPool {
public:
    // The addresses of every buffer: a whole chunk, starting on a page.
    static constexpr qint64 kBufferBytes = upload_files::kChunkSize;
    // The memory of every buffer: the step being written and the one arriving behind it.
    static constexpr qint64 kWindowBytes = 2 * 1024 * 1024;
    // Buffers kept when released; beyond them, released buffers are freed at once.
    static constexpr std::size_t kKeptBuffers = 4;
    // Buffers kept once none was asked for or given back during the idle time.
    static constexpr std::size_t kKeptWhenIdle = 1;
    static constexpr std::chrono::milliseconds kDefaultIdleTime{5000};

    explicit ChunkBufferPool(std::chrono::milliseconds idleTime = kDefaultIdleTime);
    ~ChunkBufferPool();
    ChunkBufferPool(const ChunkBufferPool &) = delete;
    ChunkBufferPool &operator=(const ChunkBufferPool &) = delete;

    char *acquire();
    void release(char *buffer);
    // A buffer of a whole chunk's memory, for a body that must be kept whole; not kept for reuse. Any thread.
    static char *allocateWhole();
    static void freeWhole(char *buffer);

    std::size_t keptBuffers() const { return _kept.size(); }

private:
    void releaseBeyond(std::size_t count);

    std::vector<char *> _kept;
    QTimer _idleTimer;
};
