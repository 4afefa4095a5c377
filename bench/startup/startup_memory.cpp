// Start-up time and memory of the real program under Xvfb, against a minimal Qt Quick Material window in the
// same run.
//
//   tools/with-test-services.sh build/bin/startup_memory [--rounds N] [--idle SECONDS]
//
// Each round gives both a fresh home. The program gets a paired profile there: a stored paired_uid and an
// account signed in to a local cloud of its own. Both processes write "first-frame <view> <nanoseconds>",
// read from the monotonic clock when the first frame that shows the view is swapped (the program does so
// with MORVANTIS_FRAME_REPORT set, for its window and for each screen); the driver reads the same clock just
// before it starts them. Once the dashboard has been drawn, the program is left idle and its peak resident
// memory (VmHWM) is read from /proc, and what is resident then, by kind of mapping (smaps): Xvfb's software
// OpenGL (llvmpipe), libraries, fonts, heap and other anonymous memory.
// The program's internet badge probes the deployment's public resolver, so the driver runs only inside the
// loopback-only network namespace that tools/with-test-services.sh makes.

#include "bench/startup/bench_figures.h"
#include "bench/startup/bench_home.h"
#include "platform/frame_report.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

namespace {

constexpr int kDefaultRounds = 5;
constexpr int kDefaultIdleSeconds = 10;
constexpr int kViewWaitMs = 60'000;
constexpr double kFirstFrameRatioTarget = 1.5;
constexpr double kPeakRssTargetMb = 150.0;
// The program's debug line once its DNS-SD announcement runs.
const QByteArray kAnnouncementLine = "MdnsService: Successfully started mDNS broadcast";

using bench::Home;
using bench::intOption;
using bench::median;
using platform::monotonicNanoseconds;

struct Run {
    QMap<QString, double> firstFrameMs;  // by view, from exec
    double announcedMs = 0;              // when the announcement line came, from exec
    double peakRssMb = 0;
    QMap<QString, double> residentMb;  // by kind of mapping, once idle
};

double kilobytesField(const QByteArray &line) { return line.split(':').value(1).trimmed().split(' ').value(0).toDouble(); }

double peakRssMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return kilobytesField(line) / 1024.0;
    }
    return 0;
}

// What is resident, by kind of mapping; the first kind is the software OpenGL driver (libLLVM and the Mesa DRI
// driver) that Xvfb's llvmpipe needs, the last the anonymous memory: malloc arenas, thread stacks, GL buffers.
const QStringList kMappingKinds = {QStringLiteral("software OpenGL"), QStringLiteral("Qt libraries"),
                                   QStringLiteral("other libraries"), QStringLiteral("fonts"),
                                   QStringLiteral("other files"), QStringLiteral("heap"), QStringLiteral("anonymous")};

QString mappingKind(const QByteArray &header)
{
    // "address perms offset device inode name"
    const QByteArray name = header.simplified().split(' ').mid(5).join(' ');
    if (name.contains("libLLVM") || name.contains("_dri.so"))
        return kMappingKinds[0];
    if (name.contains("libQt6"))
        return kMappingKinds[1];
    if (name.contains(".so"))
        return kMappingKinds[2];
    if (name.endsWith(".ttf") || name.endsWith(".otf") || name.endsWith(".ttc") || name.contains("fontconfig"))
        return kMappingKinds[3];
    if (name.startsWith('/'))
        return kMappingKinds[4];
    if (name == "[heap]")
        return kMappingKinds[5];
    return kMappingKinds[6];
}

QMap<QString, double> residentByKindMb(qint64 pid)
{
    QMap<QString, double> megabytes;
    QFile maps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return megabytes;
    QString kind;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // A mapping's line starts with its address range; the lines of its fields with "Name:".
        const bool isField = line.left(line.indexOf(' ')).endsWith(':');
        if (!isField)
            kind = mappingKind(line);
        else if (line.startsWith("Rss:"))
            megabytes[kind] += kilobytesField(line) / 1024.0;
    }
    return megabytes;
}

// Starts program, waits until each of views has reported its first frame, idles, reads the peak memory.
std::optional<Run> measure(const QString &program, const Home &home, const QStringList &views, int idleSeconds)
{
    QProcess process;
    process.setProcessEnvironment(home.environment());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    const qint64 startedAt = monotonicNanoseconds();
    process.start(program, {});
    if (!process.waitForStarted())
        return std::nullopt;

    Run run;
    QByteArray pending;
    const qint64 deadline = startedAt + qint64(kViewWaitMs) * 1'000'000;
    const auto seenAll = [&run, &views] {
        return std::all_of(views.begin(), views.end(), [&run](const QString &view) { return run.firstFrameMs.contains(view); });
    };
    while (!seenAll() && monotonicNanoseconds() < deadline
           && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        pending += process.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = pending.left(end).trimmed().split(' ');
            pending.remove(0, end + 1);
            if (words.size() == 3 && words[0] == "first-frame" && !run.firstFrameMs.contains(QString::fromLatin1(words[1])))
                run.firstFrameMs.insert(QString::fromLatin1(words[1]), (words[2].toLongLong() - startedAt) / 1e6);
            else if (words.join(' ').startsWith(kAnnouncementLine) && run.announcedMs == 0)
                run.announcedMs = (monotonicNanoseconds() - startedAt) / 1e6;
        }
    }
    const bool complete = seenAll();
    if (complete) {
        // Idle, but its output is drained so that a full pipe never stops it.
        const qint64 idleEnd = monotonicNanoseconds() + qint64(idleSeconds) * 1'000'000'000;
        while (monotonicNanoseconds() < idleEnd && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            process.readAllStandardOutput();
        }
        run.peakRssMb = peakRssMb(process.processId());
        run.residentMb = residentByKindMb(process.processId());
        // For a closer look at the mappings: MORVANTIS_BENCH_SMAPS names a file for the last program's smaps.
        if (const QString copy = qEnvironmentVariable("MORVANTIS_BENCH_SMAPS"); !copy.isEmpty()) {
            QFile maps(QStringLiteral("/proc/%1/smaps").arg(process.processId()));
            QFile kept(copy);
            if (maps.open(QIODevice::ReadOnly) && kept.open(QIODevice::WriteOnly | QIODevice::Truncate))
                kept.write(maps.readAll());
        }
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
    if (!complete) {
        std::fprintf(stderr, "startup_memory: %s did not show %s in time\n", qPrintable(program),
                     qPrintable(views.join(QStringLiteral(", "))));
        return std::nullopt;
    }
    return run;
}


}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("MORVANTIS_TEST_NETNS")) {
        std::fprintf(stderr, "startup_memory: run it through tools/with-test-services.sh, which gives it an X server "
                             "and a network namespace with only its loopback\n");
        return 2;
    }
    const int rounds = intOption(arguments, QStringLiteral("--rounds"), kDefaultRounds);
    const int idleSeconds = intOption(arguments, QStringLiteral("--idle"), kDefaultIdleSeconds);
    const QString minimalWindow = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_minimal_window");
    const QString program = QStringLiteral(PROGRAM_PATH);

    std::vector<double> minimalFrames, windowFrames, announced, splashFrames, dashboardFrames, programRss, minimalRss;
    QMap<QString, std::vector<double>> programResident, minimalResident;
    for (int round = 1; round <= rounds; ++round) {
        const Home minimalHome;
        const std::optional<Run> minimal =
            measure(minimalWindow, minimalHome, {QStringLiteral("MinimalWindow")}, idleSeconds);
        const Home programHome;
        programHome.makePaired();
        const std::optional<Run> paired =
            measure(program, programHome,
                    {QStringLiteral("Window"), QStringLiteral("SplashView"), QStringLiteral("DashboardView")}, idleSeconds);
        if (!minimal || !paired)
            return 1;
        minimalFrames.push_back(minimal->firstFrameMs.value(QStringLiteral("MinimalWindow")));
        windowFrames.push_back(paired->firstFrameMs.value(QStringLiteral("Window")));
        announced.push_back(paired->announcedMs);
        splashFrames.push_back(paired->firstFrameMs.value(QStringLiteral("SplashView")));
        dashboardFrames.push_back(paired->firstFrameMs.value(QStringLiteral("DashboardView")));
        minimalRss.push_back(minimal->peakRssMb);
        programRss.push_back(paired->peakRssMb);
        for (const QString &kind : kMappingKinds) {
            minimalResident[kind].push_back(minimal->residentMb.value(kind));
            programResident[kind].push_back(paired->residentMb.value(kind));
        }
        std::printf("round %d: minimal window: first frame %.1f ms, peak RSS %.1f MB | program: window's first frame "
                    "%.1f ms, DNS-SD up %.1f ms, splash %.1f ms, dashboard %.1f ms, peak RSS %.1f MB\n",
                    round, minimalFrames.back(), minimalRss.back(), windowFrames.back(), announced.back(),
                    splashFrames.back(), dashboardFrames.back(), programRss.back());
        std::fflush(stdout);
    }

    const double ratio = median(splashFrames) / median(minimalFrames);
    const double worstRss = *std::max_element(programRss.begin(), programRss.end());
    std::printf("\nmedian of %d rounds, from exec:\n", rounds);
    std::printf("  first frame: minimal window %.1f ms, splash %.1f ms: ratio %.2f (target <= %.1f: %s)\n",
                median(minimalFrames), median(splashFrames), ratio, kFirstFrameRatioTarget,
                ratio <= kFirstFrameRatioTarget ? "met" : "MISSED");
    std::printf("  before the splash: the program's window drew its first (empty) frame at %.1f ms (ratio %.2f); "
                "start-up awaits the upload server before the root screen; the DNS-SD announcement, which it does not "
                "await, was up at %.1f ms\n",
                median(windowFrames), median(windowFrames) / median(minimalFrames), median(announced));
    std::printf("  dashboard of the paired profile: %.1f ms (the splash waits 2000 ms of it by design)\n",
                median(dashboardFrames));
    std::printf("  peak RSS, dashboard open and idle %d s: median %.1f MB, highest %.1f MB (target <= %.0f MB: %s); "
                "minimal window %.1f MB\n",
                idleSeconds, median(programRss), worstRss, kPeakRssTargetMb,
                worstRss <= kPeakRssTargetMb ? "met" : "MISSED", median(minimalRss));
    std::printf("  resident once idle, by mapping (median MB): program / minimal window\n");
    for (const QString &kind : kMappingKinds)
        std::printf("    %-16s %6.1f / %6.1f\n", qPrintable(kind), median(programResident[kind]),
                    median(minimalResident[kind]));
    return 0;
}
