#include "app/services/chunk_file.h"

#include "app/services/error_text.h"
#include "app/services/upload_files.h"

#include <QFile>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool isAligned(qint64 value) { return value % ChunkFile::kDirectAlignment == 0; }

[[noreturn]] void fail(const QString &what, const QString &path, int error)
{
    throw upload_files::FileError(QStringLiteral("%1 %2: %3")
                                      .arg(what, error_text::escapeControlCharacters(path),
                                           QString::fromLocal8Bit(std::strerror(error)))
                                      .toStdString());
}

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
    // Some file systems refuse O_DIRECT; the page cache serves then.
    const int flags = ::fcntl(m_fd, F_GETFL);
    m_direct = flags >= 0 && ::fcntl(m_fd, F_SETFL, flags | O_DIRECT) == 0;
}

void ChunkFile::stopWritingDirect()
{
    if (!m_direct)
        return;
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_DIRECT) != 0)
        fail(QStringLiteral("cannot write"), m_path, errno);
    m_direct = false;
}

void ChunkFile::write(const char *data, qint64 length, qint64 offset)
{
    if (m_fd < 0)
        open();
    if (m_direct && isAligned(qint64(reinterpret_cast<std::uintptr_t>(data))) && isAligned(offset)) {
        const qint64 directLength = length - length % kDirectAlignment;
        qint64 done = 0;
        while (done < directLength) {
            const ssize_t written = ::pwrite(m_fd, data + done, size_t(directLength - done), off_t(offset + done));
            if (written > 0) {
                done += written;
                continue;
            }
            if (written < 0 && errno == EINTR)
                continue;
            // A device with larger blocks than we align to, or a short direct write: the cache takes the rest.
            if (written == 0 || errno == EINVAL)
                break;
            fail(QStringLiteral("cannot write"), m_path, errno);
        }
        data += done;
        length -= done;
        offset += done;
    }
    if (length == 0)
        return;
    // A tail shorter than a block, or an unaligned write: through the cache from here on, for good.
    stopWritingDirect();
    writeThroughCache(data, length, offset);
}

void ChunkFile::writeThroughCache(const char *data, qint64 length, qint64 offset)
{
    upload_files::writeAll(m_fd, data, length, offset, m_path);
}

void ChunkFile::close()
{
    if (m_fd < 0)
        return;
    const int result = ::close(m_fd);
    m_fd = -1;
    if (result != 0)
        fail(QStringLiteral("cannot close"), m_path, errno);
}
