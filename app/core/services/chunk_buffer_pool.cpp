#include "app/core/services/chunk_buffer_pool.h"

#include <new>

#include <sys/mman.h>

namespace {

// Mapped rather than taken from the heap: unmapping gives the memory back for certain, where the heap may
// keep a freed block of this size for itself. Populated at once: one call instead of a fault for every page
// while the first body is read in.
char *allocateBuffer()
{
    void *buffer = ::mmap(nullptr, size_t(ChunkBufferPool::kBufferBytes), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (buffer == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<char *>(buffer);
}

void freeBuffer(char *buffer) { ::munmap(buffer, size_t(ChunkBufferPool::kBufferBytes)); }

}  // namespace

ChunkBufferPool::ChunkBufferPool(std::chrono::milliseconds idleTime)
{
    _idleTimer.setSingleShot(true);
    _idleTimer.setInterval(idleTime);
    QObject::connect(&_idleTimer, &QTimer::timeout, &_idleTimer, [this] { releaseBeyond(kKeptWhenIdle); });
}

ChunkBufferPool::~ChunkBufferPool() { releaseBeyond(0); }

char *ChunkBufferPool::acquire()
{
    _idleTimer.start();
    if (_kept.empty())
        return allocateBuffer();
    char *buffer = _kept.back();
    _kept.pop_back();
    return buffer;
}

void ChunkBufferPool::release(char *buffer)
{
    _idleTimer.start();
    if (_kept.size() < kKeptBuffers)
        _kept.push_back(buffer);
    else
        freeBuffer(buffer);
}

void ChunkBufferPool::releaseBeyond(std::size_t count)
{
    while (_kept.size() > count) {
        freeBuffer(_kept.back());
        _kept.pop_back();
    }
}
