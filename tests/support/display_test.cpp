/*
 * Decides whether the X display named by DISPLAY can be reached by trying to connect to its local
 * Unix socket.
 */
#include "tests/support/display_test.h"

#include <QRegularExpression>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testing_support {

bool displayReachable()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    // Matches ":0", "unix:1" or ":0.1"; the display number picks the socket X0 or X1 under
    // /tmp/.X11-unix.
    const QRegularExpressionMatch local = QRegularExpression(QStringLiteral("^(unix)?:(\\d+)(\\.\\d+)?$")).match(display);
    if (!local.hasMatch())
        return !display.isEmpty();  // a remote display: trust it
    const QByteArray path = "/tmp/.X11-unix/X" + local.captured(2).toLatin1();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

}  // namespace testing_support
