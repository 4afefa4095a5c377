// Attacks on the upload server's connection places from several loopback addresses while a phone pings
// every 100 ms and uploads 20 MiB files: how many of its pings and uploads are answered under each attack.
// Starts the real upload server (bench_upload_server) on a free port with a HOME of its own.
//
//   build/bin/lan_attack [--seconds N] [--attack keep-alive|idle|slowloris]...
//
// One line per attack; exits 1 when, under some attack, the phone got fewer than 95 % of its pings or not
// every upload it began answered.

#include "attackers.h"
#include "loopback_socket.h"
#include "phone.h"
#include "processes.h"

#include <netinet/in.h>
#include <sys/socket.h>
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
// The phone's own address, apart from every attacker's.
const std::string kPhoneAddress = "127.0.9.1";
// The attack holds the places before the phone comes.
constexpr auto kAttackHead = std::chrono::seconds(3);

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
    std::vector<Attack> attacks;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else if (arg == "--attack" && i + 1 < argc) {
            const std::string name = argv[++i];
            for (Attack attack : {Attack::KeepAlive, Attack::Idle, Attack::Slowloris}) {
                if (name == attackName(attack))
                    attacks.push_back(attack);
            }
        } else {
            std::fprintf(stderr, "usage: lan_attack [--seconds N] [--attack keep-alive|idle|slowloris]...\n");
            return 2;
        }
    }
    if (attacks.empty())
        attacks = {Attack::KeepAlive, Attack::Idle, Attack::Slowloris};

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
    std::printf("%-11s %16s %10s %10s %8s\n", "attack", "pings answered", "uploads", "evictions", "resent");
    for (Attack attack : attacks) {
        Attacker attacker(attack, port);
        attacker.start();
        std::this_thread::sleep_for(kAttackHead);
        Phone phone(kPhoneAddress, port, kUid);
        phone.start();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const PhoneFigures figures = phone.stop();
        attacker.stop();
        const double pingShare = figures.pingsSent ? double(figures.pingsAnswered) / double(figures.pingsSent) : 0;
        std::printf("%-11s %7ld/%-5ld %3.0f%% %4ld/%-5ld %10ld %8ld\n", attackName(attack), figures.pingsAnswered,
                    figures.pingsSent, pingShare * 100, figures.uploadsAnswered, figures.uploadsStarted,
                    attacker.closedByServer(), figures.requestsResent);
        std::fflush(stdout);
        served = served && pingShare >= kPingsAnsweredAtLeast && figures.uploadsStarted > 0
            && figures.uploadsAnswered == figures.uploadsStarted;
    }
    bench::stop(server);
    bench::waitFor(server);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return served ? 0 : 1;
}
