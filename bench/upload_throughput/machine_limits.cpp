/*
 * Measures two limits of the machine beside the servers. fileWriteMiBps runs fio as a child
 * process and reads fio's own bandwidth figure from its JSON output. tcpStreamMiBps times one
 * stream from a sender thread into a sink that reads on the calling thread. joinNetworkNamespace
 * lets the sender move into the client's namespace before it connects, so the stream crosses the
 * shaped link.
 */
#include "machine_limits.h"

#include "processes.h"

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace bench {

namespace {
using Clock = std::chrono::steady_clock;
constexpr double kMiB = 1024.0 * 1024.0;
}  // namespace

void joinNetworkNamespace(int fd)
{
    // setns moves only the calling thread, and -1 leaves it where it is.
    if (fd >= 0 && ::setns(fd, CLONE_NEWNET) != 0)
        fail(std::string("cannot enter the client's network namespace: ") + std::strerror(errno));
}

double fileWriteMiBps(const std::filesystem::path &folder, int blockMiB, int depth, int totalMiB)
{
    const std::filesystem::path target = folder / "write-limit";
    // The size is rounded down to whole blocks: totalMiB 1022 with 4 MiB blocks gives 255 × 4 =
    // 1020M.
    std::string command = "fio --name=limit --output-format=json --rw=write --end_fsync=1 --fallocate=none"
                          " --filename="
                          + target.string() + " --bs=" + std::to_string(blockMiB) + "M --size="
                          + std::to_string(totalMiB / blockMiB * blockMiB) + "M";
    // A depth above 0 bypasses the page cache with that many libaio writes queued. Depth 0 writes
    // through the cache, and end_fsync makes the flush count.
    command += depth > 0 ? " --direct=1 --ioengine=libaio --iodepth=" + std::to_string(depth)
                         : " --direct=0 --ioengine=psync";
    // Merging stderr into the pipe puts fio's complaints into the failure message.
    FILE *output = ::popen((command + " 2>&1").c_str(), "r");
    if (!output)
        fail("cannot start fio");
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, output)) > 0;)
        text.append(buffer, n);
    const int status = ::pclose(output);
    // The file is removed before the status is checked, so a failed run does not leave it behind
    // either.
    std::filesystem::remove(target);
    // fio's own figure: its run time counts the final fsync.
    const auto write = text.find("\"write\" : {");
    const auto bandwidth = write == std::string::npos ? write : text.find("\"bw_bytes\" : ", write);
    if (status != 0 || bandwidth == std::string::npos)
        fail("fio failed: " + command + "\n" + text.substr(0, 2000));
    // The 13 skipped characters are the length of the "bw_bytes" key text, so stod starts at the
    // number. fio reports bytes per second.
    return std::stod(text.substr(bandwidth + 13)) / kMiB;
}

double tcpStreamMiBps(const std::string &sinkAddress, std::size_t totalBytes, const std::string &data,
                      int clientNamespaceFd)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, sinkAddress.c_str(), &addr.sin_addr);
    socklen_t length = sizeof addr;
    // The address's port is 0, so the kernel picks one, and getsockname reads it back for the
    // sender.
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
    // The clock starts before accept, so connection setup counts in the time.
    const auto started = Clock::now();
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    std::size_t received = 0;
    std::string buffer(1 << 20, '\0');
    // The loop reads until EOF. If accept failed, nothing is counted, and the byte check below
    // fails.
    for (ssize_t n; fd >= 0 && (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;)
        received += std::size_t(n);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (fd >= 0)
        ::close(fd);
    ::close(listener);
    // The join comes before error is read, because the thread writes it. Example: 256 MiB in 2 s
    // gives 128 MiB/s.
    sender.join();
    if (!error.empty())
        fail("TCP stream: " + error);
    if (received != totalBytes)
        fail("TCP stream: the sink received " + std::to_string(received) + " bytes");
    return double(received) / kMiB / seconds;
}

}  // namespace bench
