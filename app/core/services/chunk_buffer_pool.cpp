#include "app/core/services/chunk_buffer_pool.h"

#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The span rounded up to whole windows.
constexpr qint64 kSpanBytes =
    (ChunkBufferPool::kBufferBytes + ChunkBufferPool::kWindowBytes - 1) / ChunkBufferPool::kWindowBytes
    * ChunkBufferPool::kWindowBytes;

// Mapped rather than taken from the heap: unmapping gives the memory back for certain. The window is populated
// at once through its first mapping (one call instead of a fault for every page while the first body is read
// in); the later ones map it as a body reaches them, so that a short or slow body shows only what it holds.
char *allocateBuffer()
{
    void *span = ::mmap(nullptr, size_t(kSpanBytes), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (span == MAP_FAILED)
        throw std::bad_alloc();
    const int window = ::memfd_create("chunk-body", MFD_CLOEXEC);
    bool mapped = window >= 0 && ::ftruncate(window, off_t(ChunkBufferPool::kWindowBytes)) == 0;
    for (qint64 at = 0; mapped && at < kSpanBytes; at += ChunkBufferPool::kWindowBytes) {
        mapped = ::mmap(static_cast<char *>(span) + at, size_t(ChunkBufferPool::kWindowBytes), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_FIXED | (at == 0 ? MAP_POPULATE : 0), window, 0)
                 != MAP_FAILED;
    }
    // The mappings keep the window's memory.
    if (window >= 0)
        ::close(window);
    if (!mapped) {
        ::munmap(span, size_t(kSpanBytes));
        throw std::bad_alloc();
    }
    return static_cast<char *>(span);
}

void freeBuffer(char *buffer) { ::munmap(buffer, size_t(kSpanBytes)); }

}  // namespace

char *ChunkBufferPool::allocateWhole()
{
    void *buffer = ::mmap(nullptr, size_t(kBufferBytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (buffer == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<char *>(buffer);
}

void ChunkBufferPool::freeWhole(char *buffer) { ::munmap(buffer, size_t(kBufferBytes)); }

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
