#include "tests/support/private_x_server.h"

#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace {
// How long Xvfb may take to report that it runs.
constexpr int kStartTimeoutMs = 15'000;
// The descriptor on which Xvfb writes the display number once it runs.
constexpr int kDisplayFd = 3;
// Display numbers tried, from the first. Well above the shared server's (-displayfd starts at 0), whose clients
// try the abstract socket of their number first: a private server on that number would take them over, and
// break their connections when it ends.
constexpr int kFirstDisplay = 64;
constexpr int kDisplaysTried = 64;

bool displayLooksTaken(int number)
{
    return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
           || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number));
}
}  // namespace

PrivateXServer::PrivateXServer()
{
    for (int number = kFirstDisplay; number < kFirstDisplay + kDisplaysTried && _pid <= 0; ++number) {
        if (!displayLooksTaken(number))
            startOn(number);
    }
    if (_pid <= 0 && _failure.isEmpty())
        _failure = QStringLiteral("no free display number");
}

void PrivateXServer::startOn(int number)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        _failure = QStringLiteral("cannot make a pipe");
        return;
    }
    const QByteArray display = ':' + QByteArray::number(number);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], kDisplayFd);  // dup2 clears close-on-exec
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        // Only the abstract socket, which belongs to the network namespace: in the test services' namespace
        // another server's number looks free, and a socket file of that number would replace the other's.
        ::execlp("Xvfb", "Xvfb", display.constData(), "-displayfd", "3", "-nolisten", "tcp", "-nolisten", "unix",
                 "-screen", "0", "1280x800x24", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        _failure = QStringLiteral("cannot start a process");
        return;
    }

    // A number in use makes Xvfb end without writing anything.
    QByteArray written;
    pollfd readable{pipeFds[0], POLLIN, 0};
    while (!written.endsWith('\n') && ::poll(&readable, 1, kStartTimeoutMs) > 0) {
        char buffer[16];
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof(buffer));
        if (got <= 0)
            break;
        written.append(buffer, got);
    }
    ::close(pipeFds[0]);
    if (!written.endsWith('\n')) {
        _failure = QStringLiteral("Xvfb did not start on %1 (is it installed?)").arg(QString::fromLatin1(display));
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return;
    }
    _pid = pid;
    _display = display;
    _failure.clear();
}

PrivateXServer::~PrivateXServer()
{
    if (_pid <= 0)
        return;
    ::kill(_pid, SIGTERM);
    ::waitpid(_pid, nullptr, 0);
}

}  // namespace testing_support
