#pragma once

#include <QByteArray>
#include <QString>

// One chunk's handle on its upload's temporary file, for writes that arrive in several steps. A write through
// the page cache starts its own writeback at once, so the disk works while the rest of the body is still
// arriving, with as many large writes in flight as the kernel makes of it. A write past the cache (O_DIRECT)
// is on the device when it returns, at a fraction of the CPU (no copy, no pages to write out and let go), but
// one at a time: it suits a disk that waits for the network anyway. finish() waits until every byte written
// is on the device, with the file's size and blocks that reach it, and then lets the cached pages go, so that
// a large upload does not fill the memory.
// Not thread-safe: one writer at a time, any thread.
class ChunkFile {
public:
    enum class Way { ThroughCache, PastCache };
    // Memory, file offsets and lengths of writes past the cache are multiples of this.
    static constexpr qint64 kDirectAlignment = 4096;

    explicit ChunkFile(QString path);
    ~ChunkFile();
    ChunkFile(const ChunkFile &) = delete;
    ChunkFile &operator=(const ChunkFile &) = delete;

    // Writes length bytes at offset; opens the file (created when missing, never truncated) on the first write,
    // even of no bytes. Past the cache goes what is aligned and what the file system takes so; the rest goes
    // through it. Throws upload_files::FileError.
    void write(const char *data, qint64 length, qint64 offset, Way way = Way::ThroughCache);
    // Whether the first write had to create the file.
    bool createdAnew() const { return _createdAnew; }
    // Waits until everything written through this handle is on the device, and the file's size and blocks with
    // it (and the file's name, when this handle made the file), then closes the handle. Throws
    // upload_files::FileError when a write-out or the close fails.
    void finish();

private:
    void open();
    // Gives how many of the bytes went past the cache: all, or none where the file system refuses.
    qint64 writePastCache(const char *data, qint64 length, qint64 offset);
    void writeThroughCache(const char *data, qint64 length, qint64 offset);
    // Whether the handle now writes past the cache as asked.
    bool setPastCache(bool pastCache);

    QString _path;
    int _fd = -1;
    bool _createdAnew = false;
    bool _pastCache = false;
    bool _pastCacheRefused = false;
    // The span of the file that writes through the cache covered.
    qint64 _cachedFrom = -1;
    qint64 _cachedTo = -1;
};
