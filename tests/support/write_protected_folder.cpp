/*
 * Protects a folder in the constructor and lifts the protection in the destructor, with the
 * immutable flag for root and mode 0555 otherwise, then probes whether a new entry can still be
 * made.
 */
#include "tests/support/write_protected_folder.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

namespace {

bool setImmutable(const QString &path, bool on, QString *failure)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *failure = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    int flags = 0;
    // Reads the current flags first, so only the immutable bit changes and the other attributes
    // stay as they were.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (!done)
        *failure = QStringLiteral("immutable flag: ") + QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return done;
}

// Whether a new entry can still be made in the folder.
bool acceptsNewEntries(const QString &path)
{
    const QByteArray probe = QFile::encodeName(QDir(path).filePath(".write-probe"));
    // O_EXCL makes the open fail if the name already exists, so success means a new entry was
    // really created.
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.constData());
    return true;
}

}  // namespace

WriteProtectedFolder::WriteProtectedFolder(const QString &path) : _path(path)
{
    if (::geteuid() == 0) {
        _immutable = setImmutable(_path, true, &_failure);
    } else if (::chmod(QFile::encodeName(_path).constData(), 0555) != 0) {
        _failure = QString::fromLocal8Bit(std::strerror(errno));
    }
    // Protection is judged by the probe rather than by chmod's result, since a mode change alone
    // need not stop new entries.
    _protected = !acceptsNewEntries(_path);
    if (!_protected && _failure.isEmpty())
        _failure = QStringLiteral("the file system still accepts new entries");
}

WriteProtectedFolder::~WriteProtectedFolder()
{
    QString ignored;
    // Undoes whichever method the constructor chose; the chmod path sets 0755 whatever the mode
    // was before.
    if (_immutable)
        setImmutable(_path, false, &ignored);
    else
        ::chmod(QFile::encodeName(_path).constData(), 0755);
}

}  // namespace testing_support
