// Upload throughput of the companion's LAN server against nginx receiving the same PUTs.
//
// Starts our server (bench_upload_server) and nginx (one worker, WebDAV PUT) on loopback, sends the same
// data in 5 MiB chunks from 1 and from 4 parallel clients, several rounds interleaved, and prints MiB/s of
// both, the median ratio ours/reference, our peak RSS and the p99 latency of GET /ping during 4 uploads.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

constexpr std::size_t kChunkSize = 5'242'880;
constexpr int kDefaultTotalMiB = 1024;
constexpr int kDefaultRounds = 5;
constexpr int kParallelClients = 4;
constexpr auto kPingInterval = std::chrono::milliseconds(10);
constexpr auto kStartupTimeout = std::chrono::seconds(20);
constexpr char kBenchUid[] = "bench-user";

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error(what);
}

// One keep-alive HTTP/1.1 connection to 127.0.0.1.
class Connection {
public:
    explicit Connection(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0)
            fail("socket");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            fail("connect to port " + std::to_string(port) + ": " + std::strerror(errno));
        int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Connection() { ::close(m_fd); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    struct Answer {
        int status = 0;
        std::string body;
    };

    Answer request(const std::string &method, const std::string &path, const char *body, std::size_t bodySize,
                   const std::string &contentType = {})
    {
        std::string head = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                           + std::to_string(bodySize) + "\r\n";
        if (!contentType.empty())
            head += "Content-Type: " + contentType + "\r\n";
        head += "\r\n";
        sendAll(head.data(), head.size());
        if (bodySize)
            sendAll(body, bodySize);
        return readAnswer(method == "HEAD");
    }

private:
    void sendAll(const char *data, std::size_t size)
    {
        while (size) {
            const ssize_t n = ::send(m_fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                fail(std::string("send: ") + std::strerror(errno));
            data += n;
            size -= std::size_t(n);
        }
    }

    Answer readAnswer(bool headOnly)
    {
        std::size_t headerEnd;
        while ((headerEnd = m_buffer.find("\r\n\r\n")) == std::string::npos)
            fill();
        const std::string head = m_buffer.substr(0, headerEnd);
        m_buffer.erase(0, headerEnd + 4);
        Answer answer;
        answer.status = std::atoi(head.c_str() + head.find(' ') + 1);
        std::size_t length = 0;
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos)
            length = std::stoul(lower.substr(at + 17));
        if (headOnly)
            length = 0;
        while (m_buffer.size() < length)
            fill();
        answer.body = m_buffer.substr(0, length);
        m_buffer.erase(0, length);
        return answer;
    }

    void fill()
    {
        char chunk[16384];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            fail("connection closed by the server");
        m_buffer.append(chunk, std::size_t(n));
    }

    int m_fd = -1;
    std::string m_buffer;
};

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &extraEnv = {})
{
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char **e = environ; *e; ++e)
        envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char *> envp;
    for (auto &e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        fail("cannot start " + args[0]);
    return pid;
}

void waitUntilListening(int port, pid_t pid)
{
    const auto deadline = Clock::now() + kStartupTimeout;
    while (Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            fail("a server ended while starting");
        try {
            Connection probe(port);
            return;
        } catch (const std::exception &) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    fail("a server did not start listening on port " + std::to_string(port));
}

void stop(pid_t pid)
{
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

long peakRssKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

std::string jsonMember(const std::string &json, const std::string &name)
{
    const std::string key = "\"" + name + "\":\"";
    const auto at = json.find(key);
    if (at == std::string::npos)
        fail("answer without " + name + ": " + json);
    const auto start = at + key.size();
    return json.substr(start, json.find('"', start) - start);
}

// Sends `chunks` chunks as one upload through our API.
void uploadToCompanion(int port, const std::string &fileName, int chunks, const std::string &data)
{
    Connection c(port);
    const std::string init = "{\"uid\":\"" + std::string(kBenchUid) + "\",\"fileName\":\"" + fileName
                             + "\",\"totalChunks\":" + std::to_string(chunks) + ",\"totalBytes\":"
                             + std::to_string(std::size_t(chunks) * kChunkSize) + ",\"surveyId\":\"BENCH\"}";
    auto answer = c.request("POST", "/upload/init", init.data(), init.size(), "application/json");
    if (answer.status != 200)
        fail("init answered " + std::to_string(answer.status) + ": " + answer.body);
    const std::string id = jsonMember(answer.body, "uploadId");
    for (int i = 0; i < chunks; ++i) {
        answer = c.request("PUT", "/upload/" + id + "/" + std::to_string(i), data.data(), data.size());
        if (answer.status != 200)
            fail("chunk answered " + std::to_string(answer.status) + ": " + answer.body);
    }
    answer = c.request("POST", "/upload/" + id + "/complete", nullptr, 0);
    if (answer.status != 200)
        fail("complete answered " + std::to_string(answer.status) + ": " + answer.body);
}

// Sends the same chunks as plain PUTs of one file each.
void uploadToReference(int port, const std::string &fileName, int chunks, const std::string &data)
{
    Connection c(port);
    for (int i = 0; i < chunks; ++i) {
        const auto answer = c.request("PUT", "/" + fileName + "." + std::to_string(i), data.data(), data.size());
        if (answer.status != 201 && answer.status != 204)
            fail("reference PUT answered " + std::to_string(answer.status));
    }
}

using Uploader = void (*)(int, const std::string &, int, const std::string &);

// MiB/s of `clients` parallel uploads sharing totalChunks.
double run(Uploader upload, int port, int clients, int totalChunks, const std::string &data, const std::string &tag)
{
    std::vector<std::thread> threads;
    std::atomic<bool> failed{false};
    std::string error;
    const auto started = Clock::now();
    for (int c = 0; c < clients; ++c) {
        const int chunks = totalChunks / clients + (c < totalChunks % clients ? 1 : 0);
        threads.emplace_back([&, c, chunks] {
            try {
                upload(port, tag + "_" + std::to_string(c) + ".bin", chunks, data);
            } catch (const std::exception &e) {
                if (!failed.exchange(true))
                    error = e.what();
            }
        });
    }
    for (auto &t : threads)
        t.join();
    if (failed)
        fail(error);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return double(totalChunks) * kChunkSize / (1024.0 * 1024.0) / seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, std::size_t(p * double(values.size())));
    return values[index];
}

void clearFolder(const fs::path &folder)
{
    std::error_code ignored;
    for (const auto &entry : fs::directory_iterator(folder, ignored))
        fs::remove_all(entry.path(), ignored);
}

std::string nginxConfig(const fs::path &root, int port)
{
    return "worker_processes 1;\n"
           "pid " + (root / "nginx.pid").string() + ";\n"
           "error_log " + (root / "nginx-error.log").string() + ";\n"
           "events { worker_connections 256; }\n"
           "http {\n"
           "  access_log off;\n"
           "  client_body_temp_path " + (root / "body-temp").string() + ";\n"
           "  proxy_temp_path " + (root / "proxy-temp").string() + ";\n"
           "  fastcgi_temp_path " + (root / "fastcgi-temp").string() + ";\n"
           "  uwsgi_temp_path " + (root / "uwsgi-temp").string() + ";\n"
           "  scgi_temp_path " + (root / "scgi-temp").string() + ";\n"
           "  server {\n"
           "    listen 127.0.0.1:" + std::to_string(port) + ";\n"
           "    client_max_body_size 6m;\n"
           "    location / { root " + (root / "files").string() + "; dav_methods PUT; create_full_put_path on; }\n"
           "  }\n"
           "}\n";
}

struct Options {
    std::string serverProgram;
    int totalMiB = kDefaultTotalMiB;
    int rounds = kDefaultRounds;
};

Options parse(int argc, char **argv)
{
    Options options;
    options.serverProgram = (fs::path(argv[0]).parent_path() / "bench_upload_server").string();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--mib" && i + 1 < argc)
            options.totalMiB = std::atoi(argv[++i]);
        else if (arg == "--rounds" && i + 1 < argc)
            options.rounds = std::atoi(argv[++i]);
        else if (arg == "--server" && i + 1 < argc)
            options.serverProgram = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--mib N (default %d)] [--rounds N (default %d)] [--server PATH]\n",
                         argv[0], kDefaultTotalMiB, kDefaultRounds);
            std::exit(arg == "--help" ? 0 : 2);
        }
    }
    return options;
}

}  // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    const int totalChunks = std::max(kParallelClients, options.totalMiB * 1024 * 1024 / int(kChunkSize));

    char rootTemplate[] = "/tmp/upload-bench-XXXXXX";
    const fs::path root = ::mkdtemp(rootTemplate);
    for (const char *sub : {"files", "body-temp", "home", "tmp"})
        fs::create_directories(root / sub);
    std::string data(kChunkSize, '\0');
    std::mt19937_64 random(42);
    for (auto &c : data)
        c = char(random());

    const int ourPort = freePort();
    const int nginxPort = freePort();
    std::ofstream(root / "nginx.conf") << nginxConfig(root, nginxPort);

    const pid_t ours = spawn({options.serverProgram, std::to_string(ourPort), kBenchUid},
                             {"HOME=" + (root / "home").string(), "TMPDIR=" + (root / "tmp").string(),
                              "XDG_DATA_HOME=" + (root / "home/.local/share").string(),
                              "XDG_CONFIG_HOME=" + (root / "home/.config").string(), "QT_QPA_PLATFORM=offscreen"});
    const pid_t nginx = spawn({"nginx", "-c", (root / "nginx.conf").string(), "-g", "daemon off;"});
    int exitCode = 0;
    try {
        waitUntilListening(ourPort, ours);
        waitUntilListening(nginxPort, nginx);

        std::vector<double> ours1, ref1, ours4, ref4, ratio1, ratio4, pings;
        const fs::path storage = root / "home/Documents/survys";
        for (int round = 0; round < options.rounds; ++round) {
            const std::string tag = "r" + std::to_string(round);
            ours1.push_back(run(uploadToCompanion, ourPort, 1, totalChunks, data, tag + "_one"));
            clearFolder(storage / "BENCH");
            ref1.push_back(run(uploadToReference, nginxPort, 1, totalChunks, data, tag + "_one"));
            clearFolder(root / "files");

            std::atomic<bool> uploading{true};
            std::atomic<bool> pingFailed{false};
            std::thread pinger([&] {
                try {
                    Connection c(ourPort);
                    while (uploading) {
                        const auto sent = Clock::now();
                        if (c.request("GET", "/ping", nullptr, 0).status != 200)
                            fail("ping failed");
                        pings.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                        std::this_thread::sleep_for(kPingInterval);
                    }
                } catch (const std::exception &) {
                    pingFailed = true;
                }
            });
            ours4.push_back(run(uploadToCompanion, ourPort, kParallelClients, totalChunks, data, tag + "_four"));
            uploading = false;
            pinger.join();
            if (pingFailed)
                fail("GET /ping failed during the uploads");
            clearFolder(storage / "BENCH");
            ref4.push_back(run(uploadToReference, nginxPort, kParallelClients, totalChunks, data, tag + "_four"));
            clearFolder(root / "files");

            ratio1.push_back(ours1.back() / ref1.back());
            ratio4.push_back(ours4.back() / ref4.back());
            std::printf("round %d: 1 client ours %.0f ref %.0f MiB/s | %d clients ours %.0f ref %.0f MiB/s\n",
                        round + 1, ours1.back(), ref1.back(), kParallelClients, ours4.back(), ref4.back());
            std::fflush(stdout);
        }
        std::printf("\n%d MiB per run, %d rounds (medians)\n", options.totalMiB, options.rounds);
        std::printf("1 client : ours %.0f MiB/s, nginx %.0f MiB/s, ratio %.2f\n", median(ours1), median(ref1),
                    median(ratio1));
        std::printf("%d clients: ours %.0f MiB/s, nginx %.0f MiB/s, ratio %.2f\n", kParallelClients, median(ours4),
                    median(ref4), median(ratio4));
        std::printf("peak RSS of our server: %.1f MB\n", double(peakRssKiB(ours)) * 1024 / 1e6);
        std::printf("GET /ping during %d uploads: p50 %.2f ms, p99 %.2f ms (%zu pings)\n", kParallelClients,
                    percentile(pings, 0.5), percentile(pings, 0.99), pings.size());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "upload_throughput: %s\n", e.what());
        exitCode = 1;
    }
    stop(ours);
    stop(nginx);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return exitCode;
}
