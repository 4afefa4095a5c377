// Start-up of the real program as the phone sees it: the time from exec to the first answered GET /ping on the
// upload server's port, with a fresh profile and with a paired one, against a minimal Qt program with a window
// and a TCP server (bench_minimal_server) in the same run.
//
//   tools/with-test-services.sh build/bin/startup_ping [--rounds N] [--program PATH]
//
// Each start gets a fresh home (bench_home.h). The driver reads the monotonic clock just before it starts the
// process, then tries the port every millisecond: connect, GET /ping, and the first status line that says 200
// ends the wait. The port is the fixed one of the program, so the driver runs only inside the loopback-only
// network namespace of tools/with-test-services.sh, where that port is free and nothing reaches out.

#include "bench/startup/bench_figures.h"
#include "bench/startup/bench_home.h"
#include "platform/frame_report.h"

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kDefaultRounds = 10;
constexpr quint16 kPort = 3511;
constexpr qint64 kAnswerWaitNs = 60'000'000'000;
constexpr int kRetryMicroseconds = 1000;
constexpr int kReplyWaitMs = 5000;
constexpr int kPortFreeWaitMs = 10'000;
constexpr double kRatioTarget = 1.3;

using bench::Home;
using bench::intOption;
using bench::median;
using platform::monotonicNanoseconds;

enum class Ping { Refused, Answered, Failed };

// One GET /ping on a new connection.
Ping ping()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Ping::Failed;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Ping result = Ping::Refused;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        result = Ping::Failed;
        static constexpr char kRequest[] = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) == ssize_t(sizeof kRequest - 1)) {
            QByteArray reply;
            pollfd readable{fd, POLLIN, 0};
            char buffer[512];
            while (!reply.contains("\r\n") && ::poll(&readable, 1, kReplyWaitMs) == 1) {
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                reply.append(buffer, got);
            }
            if (reply.startsWith("HTTP/1.1 200"))
                result = Ping::Answered;
        }
    }
    ::close(fd);
    return result;
}

// Starts program in home and gives the milliseconds from exec to its first answered /ping.
std::optional<double> timeToPing(const QString &program, const Home &home)
{
    QProcess process;
    process.setProcessEnvironment(home.environment());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const qint64 startedAt = monotonicNanoseconds();
    process.start(program, {});
    std::optional<double> elapsedMs;
    if (process.waitForStarted()) {
        Ping result = Ping::Refused;
        while (monotonicNanoseconds() - startedAt < kAnswerWaitNs && process.state() == QProcess::Running) {
            result = ping();
            if (result != Ping::Refused)
                break;
            ::usleep(kRetryMicroseconds);
        }
        if (result == Ping::Answered)
            elapsedMs = (monotonicNanoseconds() - startedAt) / 1e6;
        else
            std::fprintf(stderr, "startup_ping: %s gave no answer to /ping\n", qPrintable(program));
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
    // The next start needs the port.
    const qint64 freeBy = monotonicNanoseconds() + qint64(kPortFreeWaitMs) * 1'000'000;
    while (ping() != Ping::Refused && monotonicNanoseconds() < freeBy)
        ::usleep(10 * kRetryMicroseconds);
    return elapsedMs;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values.front(), median(values), values.back()};
}


}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("MORVANTIS_TEST_NETNS")) {
        std::fprintf(stderr, "startup_ping: run it through tools/with-test-services.sh, which gives it an X server "
                             "and a network namespace where port %u is free\n", kPort);
        return 2;
    }
    if (ping() != Ping::Refused) {
        std::fprintf(stderr, "startup_ping: port %u is taken\n", kPort);
        return 2;
    }
    const QStringList arguments = application.arguments();
    const int rounds = intOption(arguments, QStringLiteral("--rounds"), kDefaultRounds);
    const QString minimalServer = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_minimal_server");
    const qsizetype programAt = arguments.indexOf(QStringLiteral("--program"));
    // Another build, or a wrapper of the program, may be compared.
    const QString program = programAt >= 0 && programAt + 1 < arguments.size() ? arguments[programAt + 1]
                                                                              : QStringLiteral(PROGRAM_PATH);

    std::vector<double> minimal, fresh, paired;
    for (int round = 1; round <= rounds; ++round) {
        const Home minimalHome, freshHome, pairedHome;
        pairedHome.makePaired();
        const std::optional<double> minimalMs = timeToPing(minimalServer, minimalHome);
        const std::optional<double> freshMs = timeToPing(program, freshHome);
        const std::optional<double> pairedMs = timeToPing(program, pairedHome);
        if (!minimalMs || !freshMs || !pairedMs)
            return 1;
        minimal.push_back(*minimalMs);
        fresh.push_back(*freshMs);
        paired.push_back(*pairedMs);
        std::printf("round %d: exec -> first answered GET /ping: minimal %.1f ms, program fresh profile %.1f ms, "
                    "paired profile %.1f ms\n",
                    round, *minimalMs, *freshMs, *pairedMs);
        std::fflush(stdout);
    }

    const Spread reference = spreadOf(minimal);
    std::printf("\nexec -> first answered GET /ping, %d rounds, min / median / max:\n", rounds);
    std::printf("  minimal Qt program (window + TCP server): %.1f / %.1f / %.1f ms\n", reference.min, reference.median,
                reference.max);
    for (const auto &[name, values] : {std::pair{"fresh profile", fresh}, std::pair{"paired profile", paired}}) {
        const Spread spread = spreadOf(values);
        const double ratio = spread.median / reference.median;
        std::printf("  program, %-14s: %.1f / %.1f / %.1f ms: median ratio %.2f (target <= %.1f: %s)\n", name,
                    spread.min, spread.median, spread.max, ratio, kRatioTarget,
                    ratio <= kRatioTarget ? "met" : "MISSED");
    }
    return 0;
}
