#include "app/services/upload_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace upload_files {

namespace {

// The name of a copy being made in the destination's folder before it is renamed over the destination:
// fixed length, so that a long file name cannot make it too long, and made unique by mkostemp.
constexpr char kIncomingTemplate[] = ".quellaborne_incoming_XXXXXX";
// Bytes per step of a copy that the kernel cannot do in one call.
constexpr size_t kCopyBufferBytes = 1024 * 1024;

QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

[[noreturn]] void fail(const QString &what, const QString &path, int error)
{
    throw FileError(QStringLiteral("%1 %2: %3").arg(what, path, systemReason(error)).toStdString());
}

// Closes a descriptor when it goes out of scope, unless it was closed and checked already.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    // Closes now; gives errno of a failed close, else 0.
    int close()
    {
        const int result = ::close(std::exchange(m_fd, -1));
        return result == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

void writeAll(int fd, const char *data, qint64 size, qint64 offset, const QString &path)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size_t(size), off_t(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("cannot write"), path, errno);
        }
        data += written;
        size -= written;
        offset += written;
    }
}

// Copies the whole of in to out (both at their start).
void copyContents(int in, int out, const QString &source, const QString &target)
{
    struct stat info {};
    if (::fstat(in, &info) != 0)
        fail(QStringLiteral("cannot read"), source, errno);
    off_t offset = 0;
    while (offset < info.st_size) {
        const ssize_t sent = ::sendfile(out, in, &offset, size_t(info.st_size - offset));
        if (sent > 0)
            continue;
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EINVAL || errno == ENOSYS))
            break;  // not for these files: copy by hand below
        if (sent == 0)
            fail(QStringLiteral("cannot read"), source, EIO);  // the source shrank under us
        fail(QStringLiteral("cannot copy to"), target, errno);
    }
    QByteArray buffer;
    while (offset < info.st_size) {
        if (buffer.isEmpty())
            buffer.resize(qsizetype(kCopyBufferBytes));
        const ssize_t got = ::pread(in, buffer.data(), size_t(buffer.size()), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail(QStringLiteral("cannot read"), source, errno);
        if (got == 0)
            fail(QStringLiteral("cannot read"), source, EIO);
        writeAll(out, buffer.constData(), got, offset, target);
        offset += got;
    }
}

// Makes a rename in folder survive a crash; a folder that cannot be synced is no reason to fail.
void syncFolder(const QString &folder)
{
    Descriptor fd(::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

// The copy road of placeFile, for a source on another file system than the destination.
void copyOver(const QString &source, const QString &destination, int renameError)
{
    const QString folder = QFileInfo(destination).absolutePath();
    QByteArray incoming = nativePath(QDir(folder).filePath(QString::fromLatin1(kIncomingTemplate)));
    Descriptor in(::open(nativePath(source).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        fail(QStringLiteral("cannot move or read"), source, errno);
    Descriptor out(::mkostemp(incoming.data(), O_CLOEXEC));
    if (out.get() < 0)
        fail(QStringLiteral("cannot move (%1) or copy to").arg(systemReason(renameError)), folder, errno);
    const QString incomingPath = QFile::decodeName(incoming);
    try {
        copyContents(in.get(), out.get(), source, incomingPath);
        if (::fsync(out.get()) != 0)
            fail(QStringLiteral("cannot flush"), incomingPath, errno);
        if (const int error = out.close())
            fail(QStringLiteral("cannot close"), incomingPath, error);
        if (::rename(incoming.constData(), nativePath(destination).constData()) != 0)
            fail(QStringLiteral("cannot replace"), destination, errno);
    } catch (...) {
        ::unlink(incoming.constData());
        throw;
    }
    syncFolder(folder);
    // Both copies exist should this fail; the one at the destination is whole.
    ::unlink(nativePath(source).constData());
}

}  // namespace

QString tempFilePath(const QString &tempFolder, const QString &uploadId)
{
    return QDir(tempFolder).filePath(QString::fromLatin1(kTempFilePrefix) + uploadId);
}

qint64 parseChunkIndex(const QString &segment)
{
    const auto invalid = [&segment] {
        return ChunkIndexError(QStringLiteral("Invalid chunk index: %1").arg(segment).toStdString());
    };
    qsizetype at = 0;
    const bool negative = segment.startsWith(u'-');
    if (negative || segment.startsWith(u'+'))
        at = 1;
    if (at == segment.size())
        throw invalid();
    // Accumulated as a negative number, which reaches the smallest 64-bit value too.
    qint64 value = 0;
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    for (; at < segment.size(); ++at) {
        const char16_t c = segment[at].unicode();
        if (c < u'0' || c > u'9')
            throw invalid();
        const int digit = c - u'0';
        if (value < (kMin + digit) / 10)
            throw invalid();
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == kMin)
            throw invalid();
        value = -value;
    }
    return value;
}

qint64 chunkOffset(qint64 index)
{
    if (index < 0 || index > std::numeric_limits<qint64>::max() / kChunkSize)
        throw ChunkIndexError(QStringLiteral("Chunk index %1 is out of range").arg(index).toStdString());
    return index * kChunkSize;
}

void createEmptyFile(const QString &path)
{
    Descriptor fd(::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        fail(QStringLiteral("cannot create"), path, errno);
}

void writeAt(const QString &path, qint64 offset, const QByteArray &bytes)
{
    Descriptor fd(::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        fail(QStringLiteral("cannot open"), path, errno);
    writeAll(fd.get(), bytes.constData(), bytes.size(), offset, path);
    if (const int error = fd.close())
        fail(QStringLiteral("cannot close"), path, error);
}

void placeFile(const QString &source, const QString &destination)
{
    // rename() replaces the destination in one step: there is never a moment without a whole file there.
    if (::rename(nativePath(source).constData(), nativePath(destination).constData()) == 0)
        return;
    copyOver(source, destination, errno);
}

}  // namespace upload_files
