#pragma once

#include <QByteArray>
#include <QString>

// One chunk's handle on its upload's temporary file, for writes that arrive in several steps. Each write goes
// into the page cache and starts its own writeback at once, so the disk works while the rest of the body is
// still arriving, with as many large writes in flight as the kernel makes of it. finish() waits until every
// byte written is on the device and then lets the pages go, so that a large upload does not fill the memory.
// Not thread-safe: one writer at a time, any thread.
class ChunkFile {
public:
    explicit ChunkFile(QString path);
    ~ChunkFile();
    ChunkFile(const ChunkFile &) = delete;
    ChunkFile &operator=(const ChunkFile &) = delete;

    // Writes length bytes at offset and starts writing them out; opens the file (created when missing, never
    // truncated) on the first write, even of no bytes. Throws upload_files::FileError.
    void write(const char *data, qint64 length, qint64 offset);
    // Whether the first write had to create the file.
    bool createdAnew() const { return _createdAnew; }
    // Waits until everything written through this handle is on the device, then closes the handle. Throws
    // upload_files::FileError when a write-out or the close fails.
    void finish();

private:
    void open();

    QString _path;
    int _fd = -1;
    bool _createdAnew = false;
    // The span of the file that the writes covered.
    qint64 _writtenFrom = -1;
    qint64 _writtenTo = -1;
};
