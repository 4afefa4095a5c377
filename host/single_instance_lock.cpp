#include "host/single_instance_lock.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace host {

SingleInstanceLock::SingleInstanceLock(const QString &lockFilePath)
{
    // Close-on-exec: a program that the application starts (the installer) must not inherit the lock.
    const int fd = open(QFile::encodeName(lockFilePath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        _fd = fd;
        _outcome = Outcome::Held;
        return;
    }
    _outcome = errno == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::Unavailable;
    close(fd);
}

SingleInstanceLock::~SingleInstanceLock() { release(); }

void SingleInstanceLock::release()
{
    if (_fd < 0)
        return;
    flock(_fd, LOCK_UN);
    close(_fd);
    _fd = -1;
}

}  // namespace host
