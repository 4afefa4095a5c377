#pragma once

#include <QByteArray>
#include <QString>

// One chunk's handle on its upload's temporary file, for writes that arrive in several steps. Writes go
// past the page cache (O_DIRECT) where the file system allows it and the range is aligned: a large upload
// then neither fills the memory with pages nor waits on fresh pages of it, and the bytes are on the disk
// when the write returns. Elsewhere it writes through the page cache. Not thread-safe: one writer at a time,
// any thread.
class ChunkFile {
public:
    // Alignment of memory, file offsets and lengths that writes past the page cache need.
    static constexpr qint64 kDirectAlignment = 4096;

    explicit ChunkFile(QString path);
    ~ChunkFile();
    ChunkFile(const ChunkFile &) = delete;
    ChunkFile &operator=(const ChunkFile &) = delete;

    // Writes length bytes at offset; opens the file (created when missing, never truncated) on the first
    // write. Throws upload_files::FileError.
    void write(const char *data, qint64 length, qint64 offset);
    // Whether the first write had to create the file.
    bool createdAnew() const { return m_createdAnew; }
    // Closes the handle; throws upload_files::FileError when the close reports a failed write.
    void close();

private:
    void open();
    void writeThroughCache(const char *data, qint64 length, qint64 offset);
    void stopWritingDirect();

    QString m_path;
    int m_fd = -1;
    bool m_direct = false;
    bool m_createdAnew = false;
};
