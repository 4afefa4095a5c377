// Upload throughput of the real program against nginx doing the same work, with the machine's own limits
// measured in the same run. See README.md ("Benchmarks") for what it prints and how to run it.
//
// Durable line: the program as shipped (each chunk on the device before its answer, completion flushed and
// renamed, folder flushed); nginx's chunk files each written out to the device by a thread of the client's
// as soon as nginx answered, while the next chunks go on, and at an upload's end, once those are done, each
// fdatasynced and the folder fsynced. Line without durability: nginx as is, and the program with
// no_sync_preload.cpp loaded, which turns its flushes into no-ops and drops O_DIRECT. nginx runs with one
// worker and with as many as the program has threads serving four uploads, its body buffer a whole chunk.
// The machine's limits: fio's direct and buffered writes, one TCP stream. The field's case: one client in a
// network namespace of its own, joined to ours by a veth pair shaped to 1 Gbit/s. CPU per GiB for both servers.
//
// The program listens on the product's port 3511 and needs an X server: run it inside
// tools/with-test-services.sh, whose network namespace has that port free and holds our end of the pair.

#include "http_connection.h"
#include "machine_limits.h"
#include "processes.h"
#include "program_upload.h"
#include "shaped_link.h"
#include "spread.h"
#include "wait_until.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;
constexpr int kProgramPort = 3511;
constexpr int kParallelClients = 4;
constexpr int kDefaultTotalMiB = 1024;
constexpr int kDefaultRounds = 5;
constexpr int kDefaultLinkMiB = 256;
constexpr char kDefaultLinkRate[] = "1gbit";
// nginx's body buffer: it writes each body into its file in pieces of this size (its default, 16 KiB, makes
// a chunk 320 small writes). 1 MiB is nginx's best here: a buffer of a whole chunk (5m) measured slower, over
// the link and with four clients, at twice the CPU.
constexpr char kDefaultNginxBodyBuffer[] = "1m";
constexpr auto kPingInterval = std::chrono::milliseconds(10);
constexpr auto kStartupTimeout = std::chrono::seconds(30);
// The splash screen waits 2 s before the dashboard opens; uploads start when it has.
constexpr auto kDashboardWait = std::chrono::seconds(4);
// A thread counts as one of the server's when, during four uploads, it used this share of a core or wrote
// this much to the storage (a thread waiting for direct writes uses little CPU).
constexpr double kBusyThreadShare = 0.01;
constexpr long long kBusyThreadBytes = 1 << 20;
constexpr char kPoolThreadName[] = "Thread (pooled)";
// Targets, judged by the median of the rounds' ratios: durable uploads at least as fast as the faster nginx,
// at 4 clients this share of the best way the machine writes a file, over the link this share of its rate
// at no more than this many times nginx's CPU per byte.
constexpr double kNginxTarget = 1.0;
constexpr double kMachineLimitTarget = 0.9;
constexpr double kLinkTarget = 0.97;
constexpr double kLinkCpuTarget = 1.5;

// ---- the clients ----

// Sends `chunks` chunks of data as one upload; to `to`, in the calling thread's network namespace. Gives the
// CPU seconds the client spent flushing the server's files (none for ours).
using Upload =
    std::function<double(const Endpoint &to, const std::string &fileName, int chunks, const std::string &data)>;

enum class Flush { WriteOut, Data, Folder };

void flush(const fs::path &path, Flush how)
{
    const int fd = ::open(path.c_str(), (how == Flush::Folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    int result = -1;
    if (fd >= 0) {
        switch (how) {
        case Flush::WriteOut:
            result = ::sync_file_range(fd, 0, 0,
                                       SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            break;
        case Flush::Data:
            result = ::fdatasync(fd);
            break;
        case Flush::Folder:
            result = ::fsync(fd);
            break;
        }
        ::close(fd);
    }
    if (result != 0)
        fail("cannot flush " + path.string() + ": " + std::strerror(errno));
}

double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A thread of its own that writes out each chunk file handed to it, in order, while the client sends the
// next chunks: network and disk overlap for nginx as they do in the program.
class Flusher {
public:
    Flusher()
    {
        _thread = std::thread([this] {
            std::unique_lock lock(_mutex);
            for (;;) {
                _wake.wait(lock, [&] { return !_queue.empty() || _closing; });
                if (_queue.empty())
                    break;
                const fs::path file = std::move(_queue.front());
                _queue.pop_front();
                lock.unlock();
                try {
                    flush(file, Flush::WriteOut);
                } catch (const std::exception &e) {
                    lock.lock();
                    _error = e.what();
                    continue;
                }
                lock.lock();
            }
            _cpuSeconds = threadCpuSeconds();
        });
    }
    ~Flusher()
    {
        if (_thread.joinable())
            finish();
    }
    void add(fs::path file)
    {
        const std::lock_guard lock(_mutex);
        _queue.push_back(std::move(file));
        _wake.notify_one();
    }
    // Waits until every file handed over is written out; gives the thread's CPU seconds.
    double finish()
    {
        {
            const std::lock_guard lock(_mutex);
            _closing = true;
            _wake.notify_one();
        }
        _thread.join();
        if (!_error.empty())
            fail(_error);
        return _cpuSeconds;
    }

private:
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<fs::path> _queue;
    bool _closing = false;
    std::string _error;
    double _cpuSeconds = 0;
    std::thread _thread;
};

// How the nginx client makes nginx's files durable.
enum class Durability {
    // Not at all: nginx as it is.
    None,
    // Each chunk written out to the device once nginx answered it (the program answers a chunk once it is
    // written out), on a thread of the client's own while the next chunks go on; after the last chunk those
    // write-outs waited for, every file's data and size flushed and then the folder (the program's completion
    // flushes its file, renames it and flushes the folder). Less than the program's 200 promises: a file's size
    // and blocks wait for the last chunk.
    Pipelined,
    // The promise of the program's 200: each chunk file fdatasynced (bytes, size and blocks on the device) by
    // the client before it sends the next chunk; after the last, the folder flushed.
    EachChunk,
};

// The same chunks as plain PUTs of one file each, made durable as `durability` says.
Upload uploadToNginx(fs::path files, Durability durability)
{
    return [files = std::move(files), durability](const Endpoint &to, const std::string &fileName, int chunks,
                                                  const std::string &data) {
        Connection c(to);
        std::vector<fs::path> written;
        std::optional<Flusher> flusher;
        if (durability == Durability::Pipelined)
            flusher.emplace();
        double flushingCpu = 0;
        for (int i = 0; i < chunks; ++i) {
            const std::string name = fileName + "." + std::to_string(i);
            const auto answer = c.request("PUT", "/" + name, data.data(), data.size());
            if (answer.status != 201 && answer.status != 204)
                fail("nginx answered a PUT with " + std::to_string(answer.status));
            written.push_back(files / name);
            if (flusher) {
                flusher->add(written.back());
            } else if (durability == Durability::EachChunk) {
                const double before = threadCpuSeconds();
                flush(written.back(), Flush::Data);
                flushingCpu += threadCpuSeconds() - before;
            }
        }
        if (durability == Durability::None)
            return 0.0;
        if (flusher)
            flushingCpu += flusher->finish();
        const double before = threadCpuSeconds();
        if (durability == Durability::Pipelined) {
            for (const fs::path &file : written)
                flush(file, Flush::Data);
        }
        flush(files, Flush::Folder);
        return flushingCpu + threadCpuSeconds() - before;
    };
}

double uploadToOurs(const Endpoint &to, const std::string &fileName, int chunks, const std::string &data)
{
    uploadToProgram(to, fileName, chunks, data);
    return 0.0;
}

struct RunResult {
    double mibPerSecond = 0;
    // The clients' CPU time for sending over their wall time, per connection: the share of a core each used.
    double clientCoreShare = 0;
    double seconds = 0;
    // CPU seconds per GiB uploaded: the server's processes, and the client's flushing of the server's files.
    double serverCpuPerGiB = 0;
    double flushingCpuPerGiB = 0;
};

double cpuSecondsOf(const std::vector<pid_t> &pids)
{
    double sum = 0;
    for (const pid_t pid : pids)
        sum += cpuSeconds(pid);
    return sum;
}

// `clients` parallel uploads, one thread and connection each, sharing totalChunks, to the server whose
// processes are `pids`.
RunResult runUploads(const Upload &upload, const Endpoint &to, const std::vector<pid_t> &pids, int clients,
                     int totalChunks, const std::string &data, const std::string &tag, int clientNamespaceFd = -1)
{
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::string error;
    double clientCpu = 0;
    double flushingCpu = 0;
    const double serverCpuBefore = cpuSecondsOf(pids);
    const auto started = Clock::now();
    for (int c = 0; c < clients; ++c) {
        const int chunks = totalChunks / clients + (c < totalChunks % clients ? 1 : 0);
        threads.emplace_back([&, c, chunks] {
            double flushing = 0;
            try {
                joinNetworkNamespace(clientNamespaceFd);
                flushing = upload(to, tag + "_" + std::to_string(c) + ".bin", chunks, data);
            } catch (const std::exception &e) {
                std::lock_guard lock(mutex);
                if (error.empty())
                    error = e.what();
            }
            const double sending = threadCpuSeconds();
            std::lock_guard lock(mutex);
            flushingCpu += flushing;
            // The final flushes ran on this thread: they count as flushing, not as sending.
            clientCpu += sending;
        });
    }
    for (auto &t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const double serverCpu = cpuSecondsOf(pids) - serverCpuBefore;
    if (!error.empty())
        fail(error);
    const double gib = double(totalChunks) * kChunkSize / (kMiB * 1024);
    return {double(totalChunks) * kChunkSize / kMiB / seconds, std::max(0.0, clientCpu - flushingCpu) / seconds / clients,
            seconds, serverCpu / gib, flushingCpu / gib};
}

// GET /ping every 10 ms and the servers' resident memory, while uploads run.
class Monitor {
public:
    Monitor(const Endpoint &to, std::vector<pid_t> pids) : _pids(std::move(pids))
    {
        _thread = std::thread([this, to] {
            try {
                Connection c(to);
                while (_running) {
                    const auto sent = Clock::now();
                    if (c.request("GET", "/ping", nullptr, 0).status != 200)
                        fail("GET /ping failed");
                    _pings.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                    long resident = 0;
                    for (const pid_t pid : _pids)
                        resident += residentKiB(pid);
                    _peakKiB = std::max(_peakKiB, resident);
                    std::this_thread::sleep_for(kPingInterval);
                }
            } catch (const std::exception &e) {
                _error = e.what();
            }
        });
    }
    ~Monitor()
    {
        if (_thread.joinable())
            finish();
    }

    void finish()
    {
        _running = false;
        _thread.join();
        if (!_error.empty())
            fail(_error);
    }
    const std::vector<double> &pings() const { return _pings; }
    double peakMB() const { return double(_peakKiB) * 1024 / 1e6; }

private:
    std::vector<pid_t> _pids;
    std::atomic<bool> _running{true};
    std::vector<double> _pings;
    long _peakKiB = 0;
    std::string _error;
    std::thread _thread;
};

// ---- the servers ----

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

class Nginx {
public:
    Nginx(const fs::path &root, int workers, const std::string &bodyBuffer,
          const std::optional<std::string> &linkAddress)
        : _root(root)
    {
        for (const char *sub : {"files", "body-temp"})
            fs::create_directories(root / sub);
        _port = freePort();
        std::ofstream(root / "nginx.conf") << config(workers, bodyBuffer, linkAddress);
        _pid = spawn({"nginx", "-c", (root / "nginx.conf").string(), "-g", "daemon off;"}, {},
                      (root / "nginx.log").string());
        waitUntil([&] { return acceptsConnections(loopback()); }, kStartupTimeout, "nginx");
        waitUntil([&] { return int(childrenOf(_pid).size()) == workers; }, kStartupTimeout, "nginx's workers");
        _pids = childrenOf(_pid);
        _pids.push_back(_pid);
    }
    ~Nginx() { stop(_pid); }

    Endpoint loopback() const { return {"127.0.0.1", _port}; }
    int port() const { return _port; }
    fs::path files() const { return _root / "files"; }
    const std::vector<pid_t> &pids() const { return _pids; }
    void clear() const
    {
        for (const auto &entry : fs::directory_iterator(files()))
            fs::remove_all(entry.path());
    }

private:
    std::string config(int workers, const std::string &bodyBuffer, const std::optional<std::string> &linkAddress) const
    {
        const std::string port = std::to_string(_port);
        // Started by root, the workers would drop to an account that cannot write into our private folder.
        std::string text = ::geteuid() == 0 ? "user root;\n" : "";
        text += "worker_processes " + std::to_string(workers) + ";\n"
                "pid " + (_root / "nginx.pid").string() + ";\n"
                "error_log " + (_root / "nginx-error.log").string() + ";\n"
                "events { worker_connections 256; }\n"
                "http {\n"
                "  access_log off;\n";
        for (const char *temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            text += std::string("  ") + temp + "_temp_path " + (_root / "body-temp").string() + ";\n";
        text += "  server {\n"
                "    listen 127.0.0.1:" + port + " reuseport;\n";
        if (linkAddress)
            text += "    listen " + *linkAddress + ":" + port + " reuseport;\n";
        text += "    client_max_body_size 6m;\n"
                "    client_body_buffer_size " + bodyBuffer + ";\n"
                "    location = /ping { return 200 \"ok\"; }\n"
                "    location / { root " + files().string() + "; dav_methods PUT; }\n"
                "  }\n"
                "}\n";
        return text;
    }

    fs::path _root;
    int _port = 0;
    pid_t _pid = 0;
    std::vector<pid_t> _pids;
};

// The real program with a paired profile of its own under the X server of DISPLAY.
class Program {
public:
    Program(const std::string &path, std::vector<std::string> environment, const fs::path &log)
    {
        _pid = spawn({path}, std::move(environment), log.string());
        waitUntil([] { return acceptsConnections({"127.0.0.1", kProgramPort}); }, kStartupTimeout, "the program's upload server");
        std::this_thread::sleep_for(kDashboardWait);
    }
    ~Program() { stop(_pid); }
    pid_t pid() const { return _pid; }

private:
    pid_t _pid = 0;
};

// One server as the rounds see it.
struct Contestant {
    std::string key;
    Upload upload;
    Endpoint endpoint;
    std::vector<pid_t> pids;
    std::function<void()> clear;
};

// Runs the uploads (which return their seconds) and counts the program's threads that served them: the main
// one, whose event loop runs the HTTP server, and the pool's, which write the chunks and keep the session
// records. Other threads that worked meanwhile (the window's rendering) are named, not counted.
int countServerThreads(pid_t pid, const std::function<double()> &uploads)
{
    const auto before = threadWork(pid);
    const double seconds = uploads();
    std::map<std::string, int> counted, others;
    int count = 0;
    for (const auto &[tid, work] : threadWork(pid)) {
        const ThreadWork earlier = before.count(tid) ? before.at(tid) : ThreadWork{};
        const bool worked = work.cpuSeconds - earlier.cpuSeconds >= kBusyThreadShare * seconds
                            || work.storageBytesWritten - earlier.storageBytesWritten >= kBusyThreadBytes;
        if (!worked)
            continue;
        if (tid == pid || work.name == kPoolThreadName) {
            ++counted[work.name];
            ++count;
        } else {
            ++others[work.name];
        }
    }
    auto names = [](const std::map<std::string, int> &threads) {
        std::string text;
        for (const auto &[name, n] : threads)
            text += (text.empty() ? "" : ", ") + name + (n > 1 ? " x" + std::to_string(n) : "");
        return text.empty() ? std::string("none") : text;
    };
    std::printf("program's threads that served 4 warm-up uploads (>= %.0f%% of a core or >= 1 MiB written): %d (%s); "
                "not counted: %s\n",
                kBusyThreadShare * 100, count, names(counted).c_str(), names(others).c_str());
    return count;
}

// CPU seconds each kind of thread used between two looks: threads named alike ("llvmpipe-3") count as one kind.
std::map<std::string, double> cpuByThreadKind(const std::map<pid_t, ThreadWork> &before,
                                              const std::map<pid_t, ThreadWork> &after)
{
    std::map<std::string, double> kinds;
    for (const auto &[tid, work] : after) {
        const double earlier = before.count(tid) ? before.at(tid).cpuSeconds : 0;
        std::string kind = work.name;
        while (!kind.empty() && std::isdigit(static_cast<unsigned char>(kind.back())))
            kind.pop_back();
        if (!kind.empty() && kind.back() == '-')
            kind.pop_back();
        kinds[kind] += work.cpuSeconds - earlier;
    }
    return kinds;
}

// ---- options and report ----

struct Options {
    std::string program;
    std::string signInHelper;
    std::string noSyncLibrary;
    int totalMiB = kDefaultTotalMiB;
    int rounds = kDefaultRounds;
    int linkMiB = kDefaultLinkMiB;
    std::string linkRate = kDefaultLinkRate;
    int nginxWorkers = 0;  // 0: as many as the program's busy threads
    std::string nginxBodyBuffer = kDefaultNginxBodyBuffer;
    bool link = true;
    bool withoutDurability = true;  // the rounds without durability too
};

Options parse(int argc, char **argv)
{
    const fs::path bin = fs::path(argv[0]).parent_path();
    Options options;
    options.program = (bin.parent_path() / "out/quellaborne_desktop").string();
    options.signInHelper = (bin / "bench_upload_server").string();
    options.noSyncLibrary = (bin / "libbench_no_sync.so").string();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--mib" && hasValue)
            options.totalMiB = std::atoi(argv[++i]);
        else if (arg == "--rounds" && hasValue)
            options.rounds = std::atoi(argv[++i]);
        else if (arg == "--link-mib" && hasValue)
            options.linkMiB = std::atoi(argv[++i]);
        else if (arg == "--link-rate" && hasValue)
            options.linkRate = argv[++i];
        else if (arg == "--nginx-workers" && hasValue)
            options.nginxWorkers = std::atoi(argv[++i]);
        else if (arg == "--nginx-body-buffer" && hasValue)
            options.nginxBodyBuffer = argv[++i];
        else if (arg == "--program" && hasValue)
            options.program = argv[++i];
        else if (arg == "--no-link")
            options.link = false;
        else if (arg == "--durable-only")
            options.withoutDurability = false;
        else {
            std::fprintf(stderr,
                         "usage: %s [--mib N (per run, default %d)] [--rounds N (default %d)]\n"
                         "          [--link-mib N (per run over the veth, default %d)] [--link-rate RATE (tc, default %s)]\n"
                         "          [--nginx-workers N (default: the program's busy threads)] [--no-link] [--durable-only]\n"
                         "          [--nginx-body-buffer SIZE (nginx's client_body_buffer_size, default %s)]\n"
                         "          [--program PATH]\n"
                         "Run it inside tools/with-test-services.sh.\n",
                         argv[0], kDefaultTotalMiB, kDefaultRounds, kDefaultLinkMiB, kDefaultLinkRate,
                         kDefaultNginxBodyBuffer);
            std::exit(arg == "--help" ? 0 : 2);
        }
    }
    if (options.totalMiB < 20 || options.rounds < 1 || options.linkMiB < 20) {
        std::fprintf(stderr, "at least 20 MiB per run and one round\n");
        std::exit(2);
    }
    return options;
}

std::string directKey(int blockMiB, int depth)
{
    return "direct " + std::to_string(blockMiB) + "M depth " + std::to_string(depth);
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::string fileSystemOf(const fs::path &folder)
{
    std::ifstream mounts("/proc/self/mounts");
    std::string device, mountPoint, type, rest, best, bestType;
    std::size_t bestLength = 0;
    const std::string path = fs::canonical(folder).string();
    while (mounts >> device >> mountPoint >> type && std::getline(mounts, rest)) {
        if (path.rfind(mountPoint, 0) == 0 && mountPoint.size() >= bestLength) {
            bestLength = mountPoint.size();
            best = device;
            bestType = type;
        }
    }
    return bestType + " on " + best;
}

// The rounds' figures by name.
class Figures {
public:
    void add(const std::string &name, double value) { _values[name].push_back(value); }
    // Figures never taken (the rounds without durability skipped) are empty.
    const std::vector<double> &operator[](const std::string &name) const
    {
        static const std::vector<double> none;
        const auto found = _values.find(name);
        return found == _values.end() ? none : found->second;
    }
    Spread spread(const std::string &name) const { return spreadOf((*this)[name]); }
    // The names that start with prefix, without it.
    std::vector<std::string> namesAfter(const std::string &prefix) const
    {
        std::vector<std::string> names;
        for (const auto &[name, values] : _values)
            if (name.rfind(prefix, 0) == 0)
                names.push_back(name.substr(prefix.size()));
        return names;
    }

private:
    std::map<std::string, std::vector<double>> _values;
};

void line(const std::string &label, const Spread &s, int decimals = 0)
{
    std::printf("  %-52s %s\n", label.c_str(), format(s, decimals).c_str());
}

std::string verdict(const std::vector<double> &values, double target)
{
    const auto met = std::count_if(values.begin(), values.end(), [&](double v) { return v >= target; });
    char text[96];
    std::snprintf(text, sizeof text, "%s (median; met in %ld of %zu rounds)",
                  spreadOf(values).median >= target ? "MET" : "MISSED", long(met), values.size());
    return text;
}

std::vector<double> ratios(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> out;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        out.push_back(a[i] / b[i]);
    return out;
}

std::string verdictAtMost(const std::vector<double> &values, double target)
{
    const auto met = std::count_if(values.begin(), values.end(), [&](double v) { return v <= target; });
    char text[96];
    std::snprintf(text, sizeof text, "%s (median; met in %ld of %zu rounds)",
                  spreadOf(values).median <= target ? "MET" : "MISSED", long(met), values.size());
    return text;
}

std::vector<double> higherOf(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> out;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        out.push_back(std::max(a[i], b[i]));
    return out;
}

std::vector<double> lowerOf(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> out;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        out.push_back(std::min(a[i], b[i]));
    return out;
}

// Figures taken once per run rather than per round.
struct Extras {
    double idleMB = 0;
    double peakDurableMB = 0;
    Spread clientCoreShare;
};

void report(const Figures &f, const Options &options, int workers, bool withLink, const Extras &extras)
{
    const std::string many = std::to_string(workers) + " workers";
    std::printf("\nmin / median / max over %d rounds; load average now %s\n", options.rounds,
                loadAverage().c_str());
    std::printf("machine's limits (MiB/s; fio, one new file of the run's size, then one fsync)\n");
    std::vector<double> bestWrite = f["buffered"];
    for (const int block : {1, 4}) {
        for (const int depth : {1, 4}) {
            const std::string key = directKey(block, depth);
            line("direct writes, " + std::to_string(block) + " MiB blocks, " + std::to_string(depth) + " in flight",
                 f.spread(key));
            bestWrite = higherOf(bestWrite, f[key]);
        }
    }
    line("writes through the page cache, 1 MiB blocks", f.spread("buffered"));
    line("the best of these five in each round", spreadOf(bestWrite));
    line("loopback TCP, one stream", f.spread("loopback"));
    for (const auto &[mode, title] : {std::pair<std::string, std::string>{"durable", "durable"},
                                      {"cached", "without durability (ours: flushes and O_DIRECT taken out)"}}) {
        if (f[mode + " ours 1"].empty())
            continue;
        std::printf("%s (MiB/s)\n", title.c_str());
        for (const char *n : {"1", "4"}) {
            const std::string clients = std::string(n) + (n[0] == '1' ? " client:  " : " clients: ");
            const std::vector<double> &ours = f[mode + " ours " + n];
            const std::vector<double> &one = f[mode + " nginx1 " + n];
            const std::vector<double> &more = f[mode + " nginxN " + n];
            line(clients + "ours", spreadOf(ours));
            line(clients + "nginx, 1 worker", spreadOf(one));
            line(clients + "nginx, " + many, spreadOf(more));
            line(clients + "ours / nginx 1 worker", spreadOf(ratios(ours, one)), 2);
            line(clients + "ours / nginx " + many, spreadOf(ratios(ours, more)), 2);
            line(clients + "ours / the faster nginx", spreadOf(ratios(ours, higherOf(one, more))), 2);
            if (mode != "durable")
                continue;
            const std::vector<double> &oneEach = f[mode + " nginx1e " + n];
            const std::vector<double> &moreEach = f[mode + " nginxNe " + n];
            line(clients + "nginx, each chunk fdatasynced, 1 worker", spreadOf(oneEach));
            line(clients + "nginx, each chunk fdatasynced, " + many, spreadOf(moreEach));
            line(clients + "ours / the faster nginx, each chunk fdatasynced",
                 spreadOf(ratios(ours, higherOf(oneEach, moreEach))), 2);
        }
    }
    std::printf("CPU seconds per GiB, durable, on loopback: the server's processes + the client's flushing\n");
    for (const char *n : {"1", "4"}) {
        const std::string clients = std::string(n) + (n[0] == '1' ? " client:  " : " clients: ");
        line(clients + "ours", f.spread(std::string("durable ours cpu ") + n), 2);
        for (const auto &[peer, title] : {std::pair<std::string, std::string>{"nginx1", "nginx 1 worker"},
                                          {"nginxN", "nginx " + many},
                                          {"nginx1e", "nginx 1 worker, each chunk fdatasynced"},
                                          {"nginxNe", "nginx " + many + ", each chunk fdatasynced"}}) {
            const std::string key = "durable " + peer + " ";
            line(clients + title, f.spread(key + "cpu " + n), 2);
            line(clients + title + ": its client's flushing", f.spread(key + "flushing " + n), 2);
        }
    }

    std::printf("targets (the median of the rounds' ratios)\n");
    for (const char *n : {"1", "4"}) {
        const std::vector<double> share = ratios(f[std::string("durable ours ") + n],
                                                 higherOf(f[std::string("durable nginx1e ") + n],
                                                          f[std::string("durable nginxNe ") + n]));
        std::printf("  durable, %s, ours / the faster nginx with the same promise (each chunk fdatasynced) >= %.2f: "
                    "%s\n",
                    n[0] == '1' ? "1 client" : "4 clients", kNginxTarget, verdict(share, kNginxTarget).c_str());
    }
    const std::vector<double> diskShare = ratios(f["durable ours 4"], bestWrite);
    line("durable, 4 clients, ours / the best of the machine's writes", spreadOf(diskShare), 2);
    std::printf("    >= %.2f: %s\n", kMachineLimitTarget, verdict(diskShare, kMachineLimitTarget).c_str());
    for (const char *n : {"1", "4"}) {
        std::vector<double> cheapestNginx;
        for (const char *peer : {"nginx1", "nginxN"}) {
            const std::string key = std::string("durable ") + peer + " ";
            std::vector<double> total;
            for (std::size_t i = 0; i < f[key + "cpu " + n].size(); ++i)
                total.push_back(f[key + "cpu " + n][i] + f[key + "flushing " + n][i]);
            cheapestNginx = cheapestNginx.empty() ? total : lowerOf(cheapestNginx, total);
        }
        const std::vector<double> cpuShare = ratios(f[std::string("durable ours cpu ") + n], cheapestNginx);
        line(std::string("CPU per GiB, ") + (n[0] == '1' ? "1 client" : "4 clients")
                 + ", ours / (the cheaper nginx + its flushing)",
             spreadOf(cpuShare), 2);
        std::printf("    <= 1.00: %s\n", verdictAtMost(cpuShare, 1.0).c_str());
    }
    if (withLink) {
        std::printf("field's case: one client over a veth pair shaped to %s (%d MiB per run)\n",
                    options.linkRate.c_str(), options.linkMiB);
        line("link: one plain TCP stream (MiB/s)", f.spread("link"), 1);
        line("ours, durable (MiB/s)", f.spread("durable link ours"), 1);
        line("nginx 1 worker, durable (MiB/s)", f.spread("durable link nginx1"), 1);
        const bool withoutDurability = !f["cached link ours"].empty();
        if (withoutDurability) {
            line("ours, without durability (MiB/s)", f.spread("cached link ours"), 1);
            line("nginx 1 worker, without durability (MiB/s)", f.spread("cached link nginx1"), 1);
        }
        line("CPU s/GiB, durable: ours", f.spread("durable link ours cpu"), 2);
        line("CPU s/GiB, durable: nginx 1 worker", f.spread("durable link nginx1 cpu"), 2);
        line("CPU s/GiB, durable: nginx's client flushing", f.spread("durable link nginx1 flushing"), 2);
        for (const std::string &kind : f.namesAfter("durable link ours threads ")) {
            const Spread spread = f.spread("durable link ours threads " + kind);
            if (spread.max >= 0.01)
                line("  of which its threads \"" + kind + "\"", spread, 2);
        }
        if (withoutDurability) {
            line("CPU s/GiB, without durability: ours", f.spread("cached link ours cpu"), 2);
            line("CPU s/GiB, without durability: nginx 1 worker", f.spread("cached link nginx1 cpu"), 2);
        }
        const std::vector<double> linkShare = ratios(f["durable link ours"], f["link"]);
        line("ours durable / link", spreadOf(linkShare), 3);
        std::printf("    >= %.2f: %s\n", kLinkTarget, verdict(linkShare, kLinkTarget).c_str());
        const std::vector<double> cpuShare = ratios(f["durable link ours cpu"], f["durable link nginx1 cpu"]);
        line("CPU per GiB, durable: ours / nginx", spreadOf(cpuShare), 2);
        std::printf("    <= %.2f: %s\n", kLinkCpuTarget, verdictAtMost(cpuShare, kLinkCpuTarget).c_str());
    }
    std::printf("during %d uploads\n", kParallelClients);
    for (const auto &[mode, title] : {std::pair<std::string, std::string>{"durable", "durable"},
                                      {"cached", "without durability"}}) {
        if (f[mode + " ours ping"].empty())
            continue;
        line("GET /ping p99 (ms), " + title + ": ours", f.spread(mode + " ours ping"), 1);
        line("GET /ping p99 (ms), " + title + ": nginx 1 worker", f.spread(mode + " nginx1 ping"), 1);
        line("GET /ping p99 (ms), " + title + ": nginx " + many, f.spread(mode + " nginxN ping"), 1);
        line("peak RSS (MB), " + title + ": the program", f.spread(mode + " ours rss"), 1);
        line("peak RSS (MB), " + title + ": nginx 1 worker, all processes",
             f.spread(mode + " nginx1 rss"), 1);
        line("peak RSS (MB), " + title + ": nginx " + many + ", all processes",
             f.spread(mode + " nginxN rss"), 1);
    }
    std::printf("  the program: %.1f MB resident once its dashboard showed, VmHWM %.1f MB after the durable rounds "
                "(%.1f MB more)\n",
                extras.idleMB, extras.peakDurableMB, extras.peakDurableMB - extras.idleMB);
    const Spread &share = extras.clientCoreShare;
    std::printf("client (C++, one thread and connection per upload): %.1f / %.1f / %.1f %% of a core per "
                "connection for sending\n",
                share.min * 100, share.median * 100, share.max * 100);
}

}  // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    const int totalChunks = std::max(kParallelClients, int(options.totalMiB * kMiB / double(kChunkSize)));
    const int linkChunks = std::max(1, int(options.linkMiB * kMiB / double(kChunkSize)));
    const Endpoint program{"127.0.0.1", kProgramPort};
    if (acceptsConnections(program)) {
        std::fprintf(stderr, "upload_throughput: port %d is taken; run it inside tools/with-test-services.sh\n",
                     kProgramPort);
        return 1;
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "upload_throughput: no X server; run it inside tools/with-test-services.sh\n");
        return 1;
    }

    char rootTemplate[] = "/tmp/upload-bench-XXXXXX";
    const fs::path root = ::mkdtemp(rootTemplate);
    const fs::path home = root / "home";
    for (const fs::path &folder : {home / ".config/Morvantis", home / ".local/share", home / "Documents", root / "tmp"})
        fs::create_directories(folder);
    // Paired already, and past the first-run questions: the splash opens the dashboard.
    std::ofstream(home / ".config/Morvantis/Morvantis Computer.ini")
        << "[General]\npaired_uid=" << kBenchUid << "\nautostart_enabled=false\nstorage_directory_configured=true\n";
    const std::vector<std::string> environment{
        "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
        "XDG_DATA_HOME=" + (home / ".local/share").string(), "TMPDIR=" + (root / "tmp").string(),
        "QT_QPA_PLATFORM=xcb"};
    const fs::path storage = home / "Documents/survys";
    auto clearStorage = [&] {
        std::error_code ignored;
        fs::remove_all(storage, ignored);
    };

    std::string data(kChunkSize, '\0');
    std::mt19937_64 random(42);
    for (auto &c : data)
        c = char(random());

    int exitCode = 0;
    try {
        std::printf("upload_throughput: %d MiB per run in 5 MiB chunks, %d rounds; load average %s\n",
                    options.totalMiB, options.rounds, loadAverage().c_str());
        std::printf("storage folder's file system: %s\n", fileSystemOf(home / "Documents").c_str());
        std::fflush(stdout);

        std::unique_ptr<ShapedLink> link;
        if (options.link)
            link = std::make_unique<ShapedLink>(options.linkRate);
        const std::optional<std::string> linkAddress =
            link ? std::optional<std::string>(ShapedLink::kServerAddress) : std::nullopt;

        // The account client keeps its sign-in in the local cloud's folder: the upload benchmark's server signs
        // the bench account in there once, as the pairing would, and the program finds it signed in.
        {
            const pid_t signIn = spawn({options.signInHelper, std::to_string(kProgramPort), kBenchUid}, environment,
                                       (root / "sign-in.log").string());
            waitUntil([&] { return acceptsConnections(program); }, kStartupTimeout, "the sign-in helper");
            stop(signIn);
        }

        Figures f;
        auto ours = std::make_unique<Program>(options.program, environment, root / "program.log");
        const double idleMB = double(residentKiB(ours->pid())) * 1024 / 1e6;

        // Warm-up, not counted, which also tells how many threads serve the uploads.
        const int serverThreads = countServerThreads(ours->pid(), [&] {
            const RunResult warm =
                runUploads(uploadToOurs, program, {ours->pid()}, kParallelClients, totalChunks, data, "warm");
            clearStorage();
            return warm.seconds;
        });
        const int workers = options.nginxWorkers ? options.nginxWorkers : serverThreads;
        const Nginx nginx1(root / "nginx-1", 1, options.nginxBodyBuffer, linkAddress);
        const Nginx nginxN(root / "nginx-n", workers, options.nginxBodyBuffer, linkAddress);
        std::printf("nginx (WebDAV PUT, client_body_buffer_size %s) with 1 and with %d workers\n\n",
                    options.nginxBodyBuffer.c_str(), workers);
        std::fflush(stdout);

        std::vector<double> clientShares;
        // Each server in turn, the order reversed every other round so that none always meets the disk after
        // the same neighbour.
        auto measure = [&](const std::string &mode, bool durable, int round) {
            const Durability pipelined = durable ? Durability::Pipelined : Durability::None;
            std::vector<Contestant> contestants{
                {"ours", uploadToOurs, program, {ours->pid()}, clearStorage},
                {"nginx1", uploadToNginx(nginx1.files(), pipelined), nginx1.loopback(), nginx1.pids(),
                 [&] { nginx1.clear(); }},
                {"nginxN", uploadToNginx(nginxN.files(), pipelined), nginxN.loopback(), nginxN.pids(),
                 [&] { nginxN.clear(); }}};
            if (durable) {
                contestants.push_back({"nginx1e", uploadToNginx(nginx1.files(), Durability::EachChunk),
                                       nginx1.loopback(), nginx1.pids(), [&] { nginx1.clear(); }});
                contestants.push_back({"nginxNe", uploadToNginx(nginxN.files(), Durability::EachChunk),
                                       nginxN.loopback(), nginxN.pids(), [&] { nginxN.clear(); }});
            }
            if (round % 2)
                std::reverse(contestants.begin(), contestants.end());
            for (const int clients : {1, kParallelClients}) {
                for (const Contestant &c : contestants) {
                    const std::string name = mode + " " + c.key + " ";
                    std::optional<Monitor> monitor;
                    if (clients > 1)
                        monitor.emplace(c.endpoint, c.pids);
                    const std::string fileTag =
                        mode + "-" + c.key + "-" + std::to_string(round) + "-" + std::to_string(clients);
                    const RunResult r =
                        runUploads(c.upload, c.endpoint, c.pids, clients, totalChunks, data, fileTag);
                    f.add(name + std::to_string(clients), r.mibPerSecond);
                    f.add(name + "cpu " + std::to_string(clients), r.serverCpuPerGiB);
                    f.add(name + "flushing " + std::to_string(clients), r.flushingCpuPerGiB);
                    clientShares.push_back(r.clientCoreShare);
                    if (monitor) {
                        monitor->finish();
                        f.add(name + "ping", percentile(monitor->pings(), 0.99));
                        f.add(name + "rss", monitor->peakMB());
                    }
                    c.clear();
                }
            }
        };

        // One client in the link's namespace; the plain stream first, as the link's measured rate.
        auto overTheLink = [&](const std::string &mode, bool durable, int round) {
            const std::string tag = "link" + mode + std::to_string(round);
            if (durable)
                f.add("link", tcpStreamMiBps(ShapedLink::kServerAddress, std::size_t(options.linkMiB) * 1024 * 1024,
                                             data, link->clientNamespaceFd()));
            const auto threadsBefore = threadWork(ours->pid());
            const RunResult r = runUploads(uploadToOurs, {ShapedLink::kServerAddress, kProgramPort}, {ours->pid()}, 1,
                                           linkChunks, data, tag, link->clientNamespaceFd());
            f.add(mode + " link ours", r.mibPerSecond);
            f.add(mode + " link ours cpu", r.serverCpuPerGiB);
            const double gib = double(linkChunks) * kChunkSize / (kMiB * 1024);
            for (const auto &[name, seconds] : cpuByThreadKind(threadsBefore, threadWork(ours->pid())))
                f.add(mode + " link ours threads " + name, seconds / gib);
            clearStorage();
            const RunResult n = runUploads(uploadToNginx(nginx1.files(), durable ? Durability::Pipelined : Durability::None),
                                           {ShapedLink::kServerAddress, nginx1.port()}, nginx1.pids(), 1, linkChunks,
                                           data, tag, link->clientNamespaceFd());
            f.add(mode + " link nginx1", n.mibPerSecond);
            f.add(mode + " link nginx1 cpu", n.serverCpuPerGiB);
            f.add(mode + " link nginx1 flushing", n.flushingCpuPerGiB);
            nginx1.clear();
        };

        for (int round = 0; round < options.rounds; ++round) {
            for (const int block : {1, 4})
                for (const int depth : {1, 4})
                    f.add(directKey(block, depth), fileWriteMiBps(home / "Documents", block, depth, options.totalMiB));
            f.add("buffered", fileWriteMiBps(home / "Documents", 1, 0, options.totalMiB));
            f.add("loopback", tcpStreamMiBps("127.0.0.1", std::size_t(options.totalMiB) * 1024 * 1024, data));
            measure("durable", true, round);
            if (link)
                overTheLink("durable", true, round);
            std::printf("durable round %d: limits direct 1M %.0f/%.0f 4M %.0f/%.0f (depth 1/4), buffered %.0f, "
                        "loopback %.0f | 1 client: ours %.0f, nginx %.0f/%.0f, each chunk %.0f/%.0f | 4 clients: ours %.0f, "
                        "nginx %.0f/%.0f, each chunk %.0f/%.0f",
                        round + 1, f[directKey(1, 1)].back(), f[directKey(1, 4)].back(), f[directKey(4, 1)].back(),
                        f[directKey(4, 4)].back(), f["buffered"].back(), f["loopback"].back(),
                        f["durable ours 1"].back(), f["durable nginx1 1"].back(), f["durable nginxN 1"].back(),
                        f["durable nginx1e 1"].back(), f["durable nginxNe 1"].back(), f["durable ours 4"].back(),
                        f["durable nginx1 4"].back(), f["durable nginxN 4"].back(), f["durable nginx1e 4"].back(),
                        f["durable nginxNe 4"].back());
            if (link)
                std::printf(" | link %.1f, ours %.1f, nginx %.1f", f["link"].back(), f["durable link ours"].back(),
                            f["durable link nginx1"].back());
            std::printf(" MiB/s\n");
            std::fflush(stdout);
        }
        const double peakDurableMB = double(peakResidentKiB(ours->pid())) * 1024 / 1e6;

        // The same program without its flushes and past the page cache no more.
        if (options.withoutDurability) {
            ours.reset();
            std::vector<std::string> noSyncEnvironment = environment;
            noSyncEnvironment.push_back("LD_PRELOAD=" + options.noSyncLibrary);
            ours = std::make_unique<Program>(options.program, noSyncEnvironment, root / "program-no-sync.log");
            runUploads(uploadToOurs, program, {ours->pid()}, kParallelClients, totalChunks, data, "warm-no-sync");
            clearStorage();
            for (int round = 0; round < options.rounds; ++round) {
                measure("cached", false, round);
                if (link)
                    overTheLink("cached", false, round);
                std::printf("without durability round %d: 1 client: ours %.0f, nginx %.0f/%.0f | 4 clients: ours %.0f, "
                            "nginx %.0f/%.0f MiB/s\n",
                            round + 1, f["cached ours 1"].back(), f["cached nginx1 1"].back(),
                            f["cached nginxN 1"].back(), f["cached ours 4"].back(), f["cached nginx1 4"].back(),
                            f["cached nginxN 4"].back());
                std::fflush(stdout);
            }
        }

        report(f, options, workers, bool(link),
               {idleMB, peakDurableMB, spreadOf(clientShares)});
    } catch (const std::exception &e) {
        std::fprintf(stderr, "upload_throughput: %s (files kept in %s)\n", e.what(), root.c_str());
        exitCode = 1;
    }
    if (exitCode == 0) {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    return exitCode;
}
