#include "app/core/services/upload_files.h"

#include "app/core/services/error_text.h"
#include "app/core/services/worker_task.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace upload_files {

namespace {

// The hidden name of a copy beside its destination is this prefix and a digest of the upload id.
constexpr char kIncomingPrefix[] = ".quellaborne_incoming_";
// Hex digits of the digest in that name.
constexpr qsizetype kIncomingDigestDigits = 32;
// Bytes per step of a copy through a buffer. Larger steps measured no faster: the disk sets the pace, and
// a buffer that stays in the processor's cache between the read and the write costs least.
constexpr size_t kCopyBufferBytes = 128 * 1024;
// Largest single write. One write of a whole chunk makes the page cache ask for large blocks of fresh
// memory, which can cost several times more than the same bytes written in pieces.
constexpr qint64 kWritePieceBytes = 64 * 1024;
// What a new file asks for; the umask takes its part away.
constexpr mode_t kNewFileMode = 0666;

QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString failureText(const QString &what, const QString &path, int error)
{
    return QStringLiteral("%1 %2: %3").arg(what, error_text::escapeControlCharacters(path), systemReason(error));
}

[[noreturn]] void fail(const QString &what, const QString &path, int error)
{
    throw FileError(failureText(what, path, error).toStdString());
}

// Closes a descriptor when it goes out of scope, unless it was closed and checked already.
class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return _fd; }
    // Closes now; gives errno of a failed close, else 0.
    int close()
    {
        const int result = ::close(std::exchange(_fd, -1));
        return result == 0 ? 0 : errno;
    }

private:
    int _fd;
};

FileIdentity identityOf(const struct stat &info) { return FileIdentity{qint64(info.st_dev), qint64(info.st_ino)}; }

// The umask of this process, read without changing it (umask() would, for every thread at once).
std::optional<mode_t> currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray prefix = "Umask:";
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith(prefix))
            continue;
        bool ok = false;
        const uint mask = line.mid(prefix.size()).trimmed().toUInt(&ok, 8);
        if (ok)
            return mode_t(mask);
    }
    return std::nullopt;
}

// Gives a file the permissions that a new file of this user gets; keeps them when the umask is unknown.
void shareLikeANewFile(int fd)
{
    if (const std::optional<mode_t> mask = currentUmask())
        ::fchmod(fd, kNewFileMode & ~*mask);
}

// Whether a copy call failed only because it does not serve this pair of files (another file system, a
// file system without the call): the next way of copying is tried then.
bool notForTheseFiles(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Copies byte ranges of one file into the same places of another, by the fastest way that serves this
// pair of files: a copy inside the file system (copy_file_range; the kernel may share the blocks), else
// the kernel moving pages from one file to the other (sendfile), else a buffer.
class RangeCopier {
public:
    RangeCopier(int in, int out, const QString &source, const QString &target)
        : _in(in), _out(out), _source(source), _target(target)
    {
    }

    // Copies the bytes [from, to).
    void copy(off_t from, off_t to)
    {
        off_t offset = from;
        if (_way == Way::WithinFileSystem)
            copyWithinFileSystem(&offset, to);
        if (_way == Way::InKernel && offset < to)
            copyInKernel(&offset, to);
        if (offset < to)
            copyThroughBuffer(offset, to);
    }

private:
    enum class Way { WithinFileSystem, InKernel, ThroughBuffer };

    void copyWithinFileSystem(off_t *offset, off_t to)
    {
        off_t in = *offset;
        off_t out = *offset;
        while (in < to) {
            const ssize_t copied = ::copy_file_range(_in, &in, _out, &out, size_t(to - in), 0);
            if (copied > 0)
                continue;
            if (copied == 0)
                fail(QStringLiteral("cannot read"), _source, EIO);  // the source shrank under us
            if (errno == EINTR)
                continue;
            if (!notForTheseFiles(errno))
                fail(QStringLiteral("cannot copy to"), _target, errno);
            _way = Way::InKernel;
            break;
        }
        *offset = in;
    }

    void copyInKernel(off_t *offset, off_t to)
    {
        if (::lseek(_out, *offset, SEEK_SET) != *offset)
            fail(QStringLiteral("cannot write"), _target, errno);
        while (*offset < to) {
            const ssize_t sent = ::sendfile(_out, _in, offset, size_t(to - *offset));
            if (sent > 0)
                continue;
            if (sent == 0)
                fail(QStringLiteral("cannot read"), _source, EIO);
            if (errno == EINTR)
                continue;
            if (!notForTheseFiles(errno))
                fail(QStringLiteral("cannot copy to"), _target, errno);
            _way = Way::ThroughBuffer;
            break;
        }
    }

    void copyThroughBuffer(off_t offset, off_t to)
    {
        if (_buffer.isEmpty())
            _buffer.resize(qsizetype(kCopyBufferBytes));
        while (offset < to) {
            const ssize_t got =
                ::pread(_in, _buffer.data(), size_t(std::min<off_t>(_buffer.size(), to - offset)), offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                fail(QStringLiteral("cannot read"), _source, errno);
            if (got == 0)
                fail(QStringLiteral("cannot read"), _source, EIO);
            writeAll(_out, _buffer.constData(), got, offset, _target);
            offset += got;
        }
    }

    const int _in;
    const int _out;
    const QString &_source;
    const QString &_target;
    Way _way = Way::WithinFileSystem;
    QByteArray _buffer;
};

// Copies the whole of in to out, data only: the holes of a sparse file stay holes in the copy, so that a
// file of a huge size and few bytes costs only its bytes.
void copyContents(int in, int out, const QString &source, const QString &target)
{
    struct stat info {};
    if (::fstat(in, &info) != 0)
        fail(QStringLiteral("cannot read"), source, errno);
    const off_t size = info.st_size;
    // Read once from start to end: a larger read-ahead keeps the disk busy.
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    RangeCopier copier(in, out, source, target);
    off_t data = ::lseek(in, 0, SEEK_DATA);
    if (data < 0 && errno != ENXIO) {
        // A file system that cannot tell holes: all of it counts as data.
        copier.copy(0, size);
        data = size;
    }
    while (data >= 0 && data < size) {
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0)
            hole = size;
        copier.copy(data, std::min(hole, size));
        if (hole >= size)
            break;
        data = ::lseek(in, hole, SEEK_DATA);
    }
    // A hole at the end.
    if (::ftruncate(out, size) != 0)
        fail(QStringLiteral("cannot write"), target, errno);
}

}  // namespace

void writeAll(int fd, const char *data, qint64 size, qint64 offset, const QString &path)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size_t(std::min(size, kWritePieceBytes)), off_t(offset));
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

QString tempFilePath(const QString &tempFolder, const QString &uploadId)
{
    return QDir(tempFolder).filePath(QString::fromLatin1(kTempFilePrefix) + uploadId);
}

qint64 parseChunkIndex(const QString &segment)
{
    const auto invalid = [&segment] {
        return ChunkIndexError(QStringLiteral("Invalid chunk index: %1")
                                   .arg(error_text::escapeControlCharacters(segment))
                                   .toStdString());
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

qint64 fileSystemCapacity(const QString &folder)
{
    struct statvfs info {};
    if (::statvfs(nativePath(folder).constData(), &info) != 0 || info.f_frsize == 0)
        return std::numeric_limits<qint64>::max();
    const auto blockSize = quint64(info.f_frsize);
    const auto blocks = quint64(info.f_blocks);
    // ramfs and tmpfs without a size limit report no blocks: their size is unknown, not zero.
    if (blocks == 0)
        return std::numeric_limits<qint64>::max();
    if (blocks > quint64(std::numeric_limits<qint64>::max()) / blockSize)
        return std::numeric_limits<qint64>::max();
    return qint64(blocks * blockSize);
}

void requireWithinCapacity(qint64 offset, qint64 length, qint64 capacity)
{
    if (offset > capacity || length > capacity - offset)
        throw ChunkTooFarError(QStringLiteral("A chunk at byte %1 ends beyond the %2 bytes of the temporary "
                                              "folder's file system")
                                   .arg(offset)
                                   .arg(capacity)
                                   .toStdString());
}

int openForChunk(const QString &path, bool *createdAnew)
{
    const QByteArray native = nativePath(path);
    constexpr int kFlags = O_WRONLY | O_CLOEXEC;
    for (;;) {
        int fd = ::open(native.constData(), kFlags);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = ::open(native.constData(), kFlags | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            *createdAnew = true;
            return fd;
        }
        // Another chunk created it just now: open that one.
        if (errno != EEXIST)
            return fd;
    }
}

void syncFolder(const QString &folder)
{
    Descriptor fd(::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

void createEmptyFile(const QString &path)
{
    Descriptor fd(::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        fail(QStringLiteral("cannot create"), path, errno);
}

PreparedSource prepareSource(const QString &source, const QString &targetFolder)
{
    if (!QDir().mkpath(targetFolder))
        throw FileError(QStringLiteral("cannot create folder %1")
                            .arg(error_text::escapeControlCharacters(targetFolder))
                            .toStdString());
    Descriptor in(::open(nativePath(source).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0 && errno == ENOENT)
        throw SourceMissingError(failureText(QStringLiteral("cannot open"), source, ENOENT).toStdString());
    if (in.get() < 0)
        fail(QStringLiteral("cannot open"), source, errno);
    struct stat sourceInfo {};
    struct stat folderInfo {};
    if (::fstat(in.get(), &sourceInfo) != 0)
        fail(QStringLiteral("cannot read"), source, errno);
    if (::stat(nativePath(targetFolder).constData(), &folderInfo) != 0)
        fail(QStringLiteral("cannot read"), targetFolder, errno);
    const bool besideTarget = sourceInfo.st_dev == folderInfo.st_dev;
    // The phone may drop its copy once told the file is filed: a file that a rename will place goes to the
    // disk first. Most of its bytes are there already (each chunk was written out before its answer), so
    // this is usually quick. A copy is flushed on its own; flushing its source as well would only add a wait.
    if (besideTarget && ::fdatasync(in.get()) != 0)
        fail(QStringLiteral("cannot flush"), source, errno);
    return PreparedSource{identityOf(sourceInfo), besideTarget};
}

int moveInto(const QString &source, const QString &destination)
{
    // The handle follows the file through the rename: the permissions change only once it is filed.
    Descriptor in(::open(nativePath(source).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return errno;
    // rename() replaces the destination in one step: there is never a moment without a whole file there.
    if (::rename(nativePath(source).constData(), nativePath(destination).constData()) != 0)
        return errno;
    shareLikeANewFile(in.get());
    syncFolder(QFileInfo(destination).absolutePath());
    return 0;
}

QString incomingPath(const QString &destination, const QString &uploadId)
{
    const QByteArray digest = QCryptographicHash::hash(uploadId.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(QFileInfo(destination).absolutePath())
        .filePath(QLatin1String(kIncomingPrefix) + QString::fromLatin1(digest.left(kIncomingDigestDigits)));
}

FileIdentity copyToIncoming(const QString &source, const QString &incoming, int renameError)
{
    Descriptor in(::open(nativePath(source).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        fail(QStringLiteral("cannot move or read"), source, errno);
    // A new file in the survey folder: the umask gives it this user's usual permissions.
    const QByteArray native = nativePath(incoming);
    Descriptor out(::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kNewFileMode));
    if (out.get() < 0)
        fail(QStringLiteral("cannot move (%1) or copy to").arg(systemReason(renameError)),
             QFileInfo(incoming).absolutePath(), errno);
    try {
        copyContents(in.get(), out.get(), source, incoming);
        if (::fsync(out.get()) != 0)
            fail(QStringLiteral("cannot flush"), incoming, errno);
        struct stat info {};
        if (::fstat(out.get(), &info) != 0)
            fail(QStringLiteral("cannot read"), incoming, errno);
        if (const int error = out.close())
            fail(QStringLiteral("cannot close"), incoming, error);
        return identityOf(info);
    } catch (...) {
        ::unlink(native.constData());
        throw;
    }
}

void commitIncoming(const QString &incoming, const QString &destination, const QString &source)
{
    if (::rename(nativePath(incoming).constData(), nativePath(destination).constData()) != 0) {
        const int error = errno;
        ::unlink(nativePath(incoming).constData());
        fail(QStringLiteral("cannot replace"), destination, error);
    }
    syncFolder(QFileInfo(destination).absolutePath());
    // Both copies exist should this fail; the one at the destination is whole.
    ::unlink(nativePath(source).constData());
}

bool isFiledAs(const QString &destination, const FileIdentity &identity)
{
    struct stat info {};
    return ::lstat(nativePath(destination).constData(), &info) == 0 && S_ISREG(info.st_mode)
        && identityOf(info) == identity;
}

void removeQuietly(const QString &path) { ::unlink(nativePath(path).constData()); }

QCoro::Task<void> removeInBatches(QStringList files)
{
    for (qsizetype at = 0; at < files.size(); at += kRemovalBatchFiles) {
        auto removed = worker_task::run([batch = files.mid(at, kRemovalBatchFiles)] {
            for (const QString &file : batch)
                removeQuietly(file);
        });
        co_await removed;
    }
}

}  // namespace upload_files
