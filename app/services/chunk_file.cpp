#include "app/services/chunk_file.h"

#include "app/services/error_text.h"
#include "app/services/upload_files.h"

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

ChunkFile::ChunkFile(QString path) : m_path(std::move(path)) {}

ChunkFile::~ChunkFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ChunkFile::open()
{
    m_fd = upload_files::openForChunk(m_path, &m_createdAnew);
    if (m_fd < 0)
        fail(QStringLiteral("cannot open"), m_path, errno);
}

void ChunkFile::write(const char *data, qint64 length, qint64 offset)
{
    if (m_fd < 0)
        open();
    if (length == 0)
        return;
    upload_files::writeAll(m_fd, data, length, offset, m_path);
    m_writtenFrom = m_writtenFrom < 0 ? offset : std::min(m_writtenFrom, offset);
    m_writtenTo = std::max(m_writtenTo, offset + length);
    // Not waited for here: the device takes these bytes while the next ones arrive.
    if (const int error = syncRange(m_fd, offset, length, SYNC_FILE_RANGE_WRITE); error && !writesOutNothing(error))
        fail(QStringLiteral("cannot write"), m_path, error);
}

void ChunkFile::finish()
{
    if (m_fd < 0)
        return;
    if (m_writtenTo > m_writtenFrom) {
        const qint64 length = m_writtenTo - m_writtenFrom;
        const int error = syncRange(m_fd, m_writtenFrom, length,
                                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        if (error && !writesOutNothing(error))
            fail(QStringLiteral("cannot write"), m_path, error);
        // Clean now, so the pages can go at once; nobody reads them before the completion files the upload.
        ::posix_fadvise(m_fd, off_t(m_writtenFrom), off_t(length), POSIX_FADV_DONTNEED);
    }
    const int result = ::close(m_fd);
    m_fd = -1;
    if (result != 0)
        fail(QStringLiteral("cannot close"), m_path, errno);
}
