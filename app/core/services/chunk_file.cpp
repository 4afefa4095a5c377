#include "app/core/services/chunk_file.h"

#include "app/core/services/error_text.h"
#include "app/core/services/upload_files.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const QString &what, const QString &path, int error)
{
    throw upload_files::FileError(QStringLiteral("%1 %2: %3")
                                      .arg(what, error_text::escapeControlCharacters(path),
                                           QString::fromLocal8Bit(std::strerror(error)))
                                      .toStdString());
}

// sync_file_range, again when a signal cut it short; gives errno of a failure, else 0.
int syncRange(int fd, qint64 offset, qint64 length, unsigned int flags)
{
    for (;;) {
        if (::sync_file_range(fd, off64_t(offset), off64_t(length), flags) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

bool isAligned(qint64 value) { return value % ChunkFile::kDirectAlignment == 0; }

// File systems without a page cache of their own (tmpfs) and descriptors that cannot say: their writes need
// no writing out.
bool writesOutNothing(int error) { return error == EINVAL || error == ESPIPE || error == ENOSYS; }

}  // namespace

ChunkFile::ChunkFile(QString path) : _path(std::move(path)) {}

ChunkFile::~ChunkFile()
{
    if (_fd >= 0)
        ::close(_fd);
}

void ChunkFile::open()
{
    _fd = upload_files::openForChunk(_path, &_createdAnew);
    if (_fd < 0)
        fail(QStringLiteral("cannot open"), _path, errno);
}

void ChunkFile::write(const char *data, qint64 length, qint64 offset, Way way)
{
    if (_fd < 0)
        open();
    if (way == Way::PastCache && isAligned(qint64(reinterpret_cast<std::uintptr_t>(data))) && isAligned(offset)) {
        const qint64 done = writePastCache(data, length - length % kDirectAlignment, offset);
        data += done;
        length -= done;
        offset += done;
    }
    if (length > 0)
        writeThroughCache(data, length, offset);
}

bool ChunkFile::setPastCache(bool pastCache)
{
    if (_pastCache == pastCache)
        return true;
    const int flags = ::fcntl(_fd, F_GETFL);
    if (flags < 0 || ::fcntl(_fd, F_SETFL, pastCache ? flags | O_DIRECT : flags & ~O_DIRECT) != 0)
        return false;
    _pastCache = pastCache;
    return true;
}

qint64 ChunkFile::writePastCache(const char *data, qint64 length, qint64 offset)
{
    if (length == 0 || _pastCacheRefused)
        return 0;
    if (!setPastCache(true)) {
        _pastCacheRefused = true;
        return 0;
    }
    qint64 done = 0;
    while (done < length) {
        const ssize_t written = ::pwrite(_fd, data + done, size_t(length - done), off_t(offset + done));
        if (written > 0) {
            done += written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        // A device whose blocks are larger than our alignment, or a short write that left the rest unaligned:
        // the cache takes the rest.
        if (written == 0 || errno == EINVAL) {
            _pastCacheRefused = true;
            break;
        }
        fail(QStringLiteral("cannot write"), _path, errno);
    }
    return done - done % kDirectAlignment;
}

void ChunkFile::writeThroughCache(const char *data, qint64 length, qint64 offset)
{
    if (!setPastCache(false))
        fail(QStringLiteral("cannot write"), _path, errno);
    upload_files::writeAll(_fd, data, length, offset, _path);
    _cachedFrom = _cachedFrom < 0 ? offset : std::min(_cachedFrom, offset);
    _cachedTo = std::max(_cachedTo, offset + length);
    // Not waited for here: the device takes these bytes while the next ones arrive.
    if (const int error = syncRange(_fd, offset, length, SYNC_FILE_RANGE_WRITE); error && !writesOutNothing(error))
        fail(QStringLiteral("cannot write"), _path, error);
}

void ChunkFile::finish()
{
    if (_fd < 0)
        return;
    // The chunk's own range first: the flush that follows then finds its pages clean and writes little more
    // than the file's size and blocks (measured cheaper than that flush alone, or than writes with O_DSYNC).
    if (_cachedTo > _cachedFrom) {
        const int error = syncRange(_fd, _cachedFrom, _cachedTo - _cachedFrom,
                                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        if (error && !writesOutNothing(error))
            fail(QStringLiteral("cannot write"), _path, error);
    }
    // The bytes alone are not enough: the file's size and the blocks given to it wait for the file system's
    // next journal commit otherwise, and a power cut before it leaves a file without them.
    if (::fdatasync(_fd) != 0 && !writesOutNothing(errno))
        fail(QStringLiteral("cannot write"), _path, errno);
    // A file this chunk made: its name in the folder is what reaches the bytes.
    if (_createdAnew)
        upload_files::syncFolder(QFileInfo(_path).absolutePath());
    if (_cachedTo > _cachedFrom) {
        // Clean now, so the pages can go at once; nobody reads them before the completion files the upload.
        ::posix_fadvise(_fd, off_t(_cachedFrom), off_t(_cachedTo - _cachedFrom), POSIX_FADV_DONTNEED);
    }
    const int result = ::close(_fd);
    _fd = -1;
    if (result != 0)
        fail(QStringLiteral("cannot close"), _path, errno);
}
