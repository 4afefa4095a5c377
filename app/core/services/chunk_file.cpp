#include "app/core/services/chunk_file.h"

#include "app/core/services/error_text.h"
#include "app/core/services/upload_files.h"

#include <algorithm>
#include <cerrno>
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

void ChunkFile::write(const char *data, qint64 length, qint64 offset)
{
    if (_fd < 0)
        open();
    if (length == 0)
        return;
    upload_files::writeAll(_fd, data, length, offset, _path);
    _writtenFrom = _writtenFrom < 0 ? offset : std::min(_writtenFrom, offset);
    _writtenTo = std::max(_writtenTo, offset + length);
    // Not waited for here: the device takes these bytes while the next ones arrive.
    if (const int error = syncRange(_fd, offset, length, SYNC_FILE_RANGE_WRITE); error && !writesOutNothing(error))
        fail(QStringLiteral("cannot write"), _path, error);
}

void ChunkFile::finish()
{
    if (_fd < 0)
        return;
    if (_writtenTo > _writtenFrom) {
        const qint64 length = _writtenTo - _writtenFrom;
        const int error = syncRange(_fd, _writtenFrom, length,
                                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        if (error && !writesOutNothing(error))
            fail(QStringLiteral("cannot write"), _path, error);
        // Clean now, so the pages can go at once; nobody reads them before the completion files the upload.
        ::posix_fadvise(_fd, off_t(_writtenFrom), off_t(length), POSIX_FADV_DONTNEED);
    }
    const int result = ::close(_fd);
    _fd = -1;
    if (result != 0)
        fail(QStringLiteral("cannot close"), _path, errno);
}
