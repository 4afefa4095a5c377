// Sockets from a loopback address of one's choosing (127.0.0.0/8 is all this machine's), so that one
// process can be many LAN peers.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

namespace lan_attack {

using Clock = std::chrono::steady_clock;

// 127.a.b.c for a small index within a block: 127.<block>.<index / 250>.<index % 250 + 1>.
inline std::string loopbackAddress(int block, int index)
{
    return "127." + std::to_string(block) + "." + std::to_string(index / 250) + "." + std::to_string(index % 250 + 1);
}

// A non-blocking socket from `from`, connecting to 127.0.0.1:port; -1 when it cannot even start.
inline int startConnect(const std::string &from, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
        || (::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits until fd is ready for `events` or the deadline passes.
inline bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(left));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// A connected blocking-style socket (non-blocking underneath, waits by poll), or -1.
inline int connectFrom(const std::string &from, int port, Clock::time_point deadline)
{
    const int fd = startConnect(from, port);
    if (fd < 0)
        return -1;
    int error = 0;
    socklen_t size = sizeof error;
    if (!waitFor(fd, POLLOUT, deadline) || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace lan_attack
