// Attacks on the upload server from many loopback addresses while a phone pings every 100 ms and uploads
// 20 MiB files, four chunks in parallel: how many of its pings and uploads are answered under each attack.
// Starts the real upload server (bench_upload_server) on a free port with a HOME of its own.
//
//   build/bin/lan_attack [--seconds N] [--head N] [--attack NAME]...   (every attack when none is named)
//
// One line per attack; exits 1 when, under some attack, the phone got fewer than 95 % of its pings or
// fewer than 95 % of the uploads it began completed.

#include "attackers.h"
#include "loopback_socket.h"
#include "phone.h"
#include "processes.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace lan_attack;

namespace {

constexpr char kUid[] = "lan-attack-user";
constexpr double kPingsAnsweredAtLeast = 0.95;
constexpr double kUploadsCompletedAtLeast = 0.95;
// The phone's own address, apart from every attacker's.
const std::string kPhoneAddress = "127.0.9.1";
// The attack holds the places before the phone comes, by default.
constexpr int kAttackHeadSeconds = 3;

// Thousands of attacking sockets: the soft limit of open files goes up to the hard one.
void raiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The server's resident memory now and at its peak, in MiB, from /proc.
std::pair<long, long> residentMiB(pid_t process)
{
    std::FILE *status = std::fopen(("/proc/" + std::to_string(process) + "/status").c_str(), "r");
    long rss = 0, peak = 0;
    if (!status)
        return {0, 0};
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        std::sscanf(line, "VmRSS: %ld", &rss);
        std::sscanf(line, "VmHWM: %ld", &peak);
    }
    std::fclose(status);
    return {rss / 1024, peak / 1024};
}

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &size);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool serverAnswers(int port)
{
    const int fd = connectFrom("127.0.0.1", port, Clock::now() + std::chrono::seconds(1));
    if (fd < 0)
        return false;
    const std::string ping = "GET /ping HTTP/1.1\r\nHost: pc\r\n\r\n";
    ::send(fd, ping.data(), ping.size(), MSG_NOSIGNAL);
    char answer[64] = {};
    const bool ok = waitFor(fd, POLLIN, Clock::now() + std::chrono::seconds(1)) && ::recv(fd, answer, 63, 0) > 12
        && std::string(answer).rfind("HTTP/1.1 200", 0) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    int seconds = 60;
    int head = kAttackHeadSeconds;
    std::vector<Attack> attacks;
    std::string names;
    for (Attack attack : allAttacks())
        names += std::string(names.empty() ? "" : "|") + attackName(attack);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        bool known = true;
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else if (arg == "--head" && i + 1 < argc) {
            head = std::atoi(argv[++i]);
        } else if (arg == "--attack" && i + 1 < argc) {
            const std::string name = argv[++i];
            known = false;
            for (Attack attack : allAttacks()) {
                if (name == attackName(attack)) {
                    attacks.push_back(attack);
                    known = true;
                }
            }
        } else {
            known = false;
        }
        if (!known) {
            std::fprintf(stderr, "usage: lan_attack [--seconds N] [--head N] [--attack %s]...\n", names.c_str());
            return 2;
        }
    }
    if (attacks.empty())
        attacks = allAttacks();
    raiseOpenFileLimit();

    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("lan_attack_home_" + std::to_string(::getpid()));
    std::filesystem::create_directories(home / "tmp");
    const int port = freePort();
    const pid_t server = bench::spawn({UPLOAD_SERVER_PATH, std::to_string(port), kUid},
                                      {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                       "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                       "XDG_CACHE_HOME=" + (home / ".cache").string(), "TMPDIR=" + (home / "tmp").string()},
                                      (home / "server.log").string());
    bool up = false;
    for (int tries = 0; tries < 300 && !up; ++tries) {
        up = serverAnswers(port);
        if (!up)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!up) {
        std::fprintf(stderr, "lan_attack: the upload server did not answer; see %s\n", (home / "server.log").c_str());
        bench::stop(server);
        return 1;
    }

    bool served = true;
    double load[3] = {};
    ::getloadavg(load, 3);
    std::printf("load average at the start: %.1f %.1f %.1f; %d s per attack after a head of %d s\n", load[0], load[1],
                load[2], seconds, head);
    std::printf("%-15s %18s %18s %10s %7s %6s %12s\n", "attack", "pings answered", "uploads completed",
                "evictions", "resent", "busy", "server MiB");
    for (Attack attack : attacks) {
        Attacker attacker(attack, port, kUid);
        attacker.start();
        if (attack != Attack::None)
            std::this_thread::sleep_for(std::chrono::seconds(head));
        Phone phone(kPhoneAddress, port, kUid);
        phone.start();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const PhoneFigures figures = phone.stop();
        const auto [rss, peak] = residentMiB(server);
        attacker.stop();
        const auto share = [](long part, long whole) { return whole ? double(part) / double(whole) : 0.0; };
        const double pingShare = share(figures.pingsAnswered, figures.pingsSent);
        const double uploadShare = share(figures.uploadsAnswered, figures.uploadsStarted);
        std::printf("%-15s %6ld/%-5ld %4.0f%% %6ld/%-5ld %4.0f%% %10ld %7ld %6ld %5ld/%-6ld\n", attackName(attack),
                    figures.pingsAnswered, figures.pingsSent, pingShare * 100, figures.uploadsAnswered,
                    figures.uploadsStarted, uploadShare * 100, attacker.closedByServer(), figures.requestsResent,
                    figures.busyRetries, rss, peak);
        std::fflush(stdout);
        served = served && pingShare >= kPingsAnsweredAtLeast && figures.uploadsStarted > 0
            && uploadShare >= kUploadsCompletedAtLeast;
    }
    bench::stop(server);
    bench::waitFor(server);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return served ? 0 : 1;
}
