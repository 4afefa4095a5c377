#include "app/services/chunk_buffer_pool.h"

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
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(idleTime);
    QObject::connect(&m_idleTimer, &QTimer::timeout, &m_idleTimer, [this] { releaseBeyond(kKeptWhenIdle); });
}

ChunkBufferPool::~ChunkBufferPool() { releaseBeyond(0); }

char *ChunkBufferPool::acquire()
{
    m_idleTimer.start();
    if (m_kept.empty())
        return allocateBuffer();
    char *buffer = m_kept.back();
    m_kept.pop_back();
    return buffer;
}

void ChunkBufferPool::release(char *buffer)
{
    m_idleTimer.start();
    if (m_kept.size() < kKeptBuffers)
        m_kept.push_back(buffer);
    else
        freeBuffer(buffer);
}

void ChunkBufferPool::releaseBeyond(std::size_t count)
{
    while (m_kept.size() > count) {
        freeBuffer(m_kept.back());
        m_kept.pop_back();
    }
}
