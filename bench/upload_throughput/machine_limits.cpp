#include "machine_limits.h"

#include "processes.h"

#include <sched.h>

#include <chrono>
#include <thread>

namespace bench {

namespace {
using Clock = std::chrono::steady_clock;
constexpr double kMiB = 1024.0 * 1024.0;
}  // namespace

void joinNetworkNamespace(int fd)
{
    if (fd >= 0 && ::setns(fd, CLONE_NEWNET) != 0)
        fail(std::string("cannot enter the client's network namespace: ") + std::strerror(errno));
}

double directWriteMiBps(const std::filesystem::path &folder, int blockMiB, int totalMiB)
{
    const std::filesystem::path target = folder / "direct-write-limit";
    const auto started = Clock::now();
    run({"dd", "if=/dev/zero", "of=" + target.string(), "bs=" + std::to_string(blockMiB) + "M",
         "count=" + std::to_string(totalMiB / blockMiB), "oflag=direct", "conv=fdatasync", "status=none"});
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::filesystem::remove(target);
    return double(totalMiB / blockMiB * blockMiB) / seconds;
}

double tcpStreamMiBps(const std::string &sinkAddress, std::size_t totalBytes, const std::string &data,
                      int clientNamespaceFd)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, sinkAddress.c_str(), &addr.sin_addr);
    socklen_t length = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &length) != 0)
        fail("cannot listen on " + sinkAddress);
    const Endpoint sink{sinkAddress, ntohs(addr.sin_port)};

    std::string error;
    std::thread sender([&] {
        try {
            joinNetworkNamespace(clientNamespaceFd);
            const int fd = connectTo(sink);
            for (std::size_t sent = 0; sent < totalBytes; sent += data.size())
                sendAll(fd, data.data(), std::min(data.size(), totalBytes - sent));
            ::shutdown(fd, SHUT_WR);
            char ignored;
            ::recv(fd, &ignored, 1, 0);
            ::close(fd);
        } catch (const std::exception &e) {
            error = e.what();
            // Ends the sink's wait in accept().
            ::shutdown(listener, SHUT_RDWR);
        }
    });
    const auto started = Clock::now();
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    std::size_t received = 0;
    std::string buffer(1 << 20, '\0');
    for (ssize_t n; fd >= 0 && (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;)
        received += std::size_t(n);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (fd >= 0)
        ::close(fd);
    ::close(listener);
    sender.join();
    if (!error.empty())
        fail("TCP stream: " + error);
    if (received != totalBytes)
        fail("TCP stream: the sink received " + std::to_string(received) + " bytes");
    return double(received) / kMiB / seconds;
}

}  // namespace bench
