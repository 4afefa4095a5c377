// The file work of completing an upload whose temporary folder lies on another file system than the
// storage folder (prepareSource, copyToIncoming, commitIncoming: the copy, its flush, the rename and the
// folder flush) against `cp` of the same file followed by fdatasync of the copy.
//
// The source is made once per folder pair, flushed, and before every timed run its pages are dropped from
// the page cache (POSIX_FADV_DONTNEED on that file alone), as chunk writes that bypass the cache leave it;
// a tmpfs keeps its pages, they are its storage. The two sides take turns, the first changing every round,
// after one uncounted round.

#include "app/core/services/upload_files.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QString>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char **environ;

namespace {

constexpr int kDefaultMiB = 1024;
constexpr int kDefaultRounds = 5;
constexpr char kDefaultSourceFolder[] = "/dev/shm";
constexpr double kTargetRatio = 1.2;
constexpr qint64 kFillBlockBytes = 4 * 1024 * 1024;

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

struct Options {
    std::vector<std::pair<QString, QString>> pairs;  // source folder, target folder
    int mib = kDefaultMiB;
    int rounds = kDefaultRounds;
};

Options parse(int argc, char **argv)
{
    Options options;
    QStringList from;
    QStringList to;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--from" && hasValue) {
            from << QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--to" && hasValue) {
            to << QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--mib" && hasValue) {
            options.mib = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--rounds" && hasValue) {
            options.rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--from DIR --to DIR]... [--mib N (%d)] [--rounds N (%d)]\n"
                                 "default pair: --from %s --to %s\n",
                         argv[0], kDefaultMiB, kDefaultRounds, kDefaultSourceFolder, DEFAULT_TARGET_FOLDER);
            std::exit(arg == "--help" ? 0 : 2);
        }
    }
    if (from.size() != to.size()) {
        std::fprintf(stderr, "every --from needs its --to\n");
        std::exit(2);
    }
    for (qsizetype i = 0; i < from.size(); ++i)
        options.pairs.emplace_back(from[i], to[i]);
    if (options.pairs.empty())
        options.pairs.emplace_back(QString::fromLatin1(kDefaultSourceFolder), QString::fromLatin1(DEFAULT_TARGET_FOLDER));
    return options;
}

QByteArray native(const QString &path) { return QFile::encodeName(path); }

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// A file of pseudo-random bytes (no runs of zeros that a copy could pass over), on the disk.
void makeSource(const QString &path, qint64 bytes)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("cannot create " + path.toStdString());
    std::vector<std::uint64_t> block(kFillBlockBytes / sizeof(std::uint64_t));
    std::mt19937_64 random(16);
    for (qint64 written = 0; written < bytes;) {
        for (auto &word : block)
            word = random();
        const qint64 size = std::min<qint64>(kFillBlockBytes, bytes - written);
        upload_files::writeAll(fd, reinterpret_cast<const char *>(block.data()), size, written, path);
        written += size;
    }
    if (::fdatasync(fd) != 0 || ::close(fd) != 0)
        fail("cannot flush " + path.toStdString());
}

// Drops the file's clean pages from the page cache, as chunk writes that bypass it leave the file.
void dropFromCache(const QString &path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open " + path.toStdString());
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Our completion's file work, source (a second name of the bench's source: the completion removes it)
// copied into destination.
double timeCompletion(const QString &source, const QString &destination)
{
    const auto start = Clock::now();
    const upload_files::PreparedSource prepared =
        upload_files::prepareSource(source, QFileInfo(destination).absolutePath());
    if (prepared.besideTarget)
        throw std::runtime_error("source and target share a file system: nothing to copy");
    const QString incoming = upload_files::incomingPath(destination, QStringLiteral("completion-copy-bench"));
    upload_files::copyToIncoming(source, incoming, EXDEV);
    upload_files::commitIncoming(incoming, destination, source);
    return secondsSince(start);
}

double timeCp(const QString &source, const QString &destination)
{
    const QByteArray from = native(source);
    const QByteArray to = native(destination);
    const char *argv[] = {"cp", from.constData(), to.constData(), nullptr};
    const auto start = Clock::now();
    pid_t child = 0;
    if (::posix_spawnp(&child, "cp", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        fail("cannot start cp");
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("cp failed");
    const int fd = ::open(to.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fdatasync(fd) != 0)
        fail("cannot flush " + destination.toStdString());
    ::close(fd);
    return secondsSince(start);
}

struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

Spread spreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return Spread{values.front(), median, values.back()};
}

QString describe(const QString &folder)
{
    const QStorageInfo storage(folder);
    return QStringLiteral("%1 (%2)").arg(folder, QString::fromLatin1(storage.fileSystemType()));
}

void runPair(const QString &fromFolder, const QString &toFolder, const Options &options)
{
    const QDir from(fromFolder);
    const QDir to(toFolder);
    const QString source = from.filePath(QStringLiteral("completion_copy_source"));
    const QString roundSource = from.filePath(QStringLiteral("completion_copy_round"));
    const QString ours = to.filePath(QStringLiteral("completion_copy_ours"));
    const QString theirs = to.filePath(QStringLiteral("completion_copy_cp"));
    const auto removeAll = [&] {
        for (const QString &path : {source, roundSource, ours, theirs})
            ::unlink(native(path).constData());
    };

    const qint64 bytes = qint64(options.mib) * 1024 * 1024;
    std::vector<double> oursSeconds;
    std::vector<double> cpSeconds;
    std::vector<double> ratios;
    try {
        makeSource(source, bytes);
        // Round -1 warms up, uncounted: the first copy after the source was written ran slow on either side.
        for (int round = -1; round < options.rounds; ++round) {
            double oursTime = 0;
            double cpTime = 0;
            for (int turn = 0; turn < 2; ++turn) {
                dropFromCache(source);
                if ((round + 2 + turn) % 2 == 0) {
                    if (::link(native(source).constData(), native(roundSource).constData()) != 0)
                        fail("cannot link " + source.toStdString());
                    oursTime = timeCompletion(roundSource, ours);
                } else {
                    cpTime = timeCp(source, theirs);
                }
            }
            ::unlink(native(ours).constData());
            ::unlink(native(theirs).constData());
            if (round < 0)
                continue;
            oursSeconds.push_back(oursTime);
            cpSeconds.push_back(cpTime);
            ratios.push_back(oursTime / cpTime);
        }
    } catch (...) {
        removeAll();
        throw;
    }
    removeAll();

    const Spread oursSpread = spreadOf(oursSeconds);
    const Spread cpSpread = spreadOf(cpSeconds);
    const Spread ratio = spreadOf(ratios);
    const double mib = options.mib;
    std::printf("%s -> %s, %d MiB, %d rounds (s, min/median/max):\n", qPrintable(describe(fromFolder)),
                qPrintable(describe(toFolder)), options.mib, options.rounds);
    std::printf("  completion copy    %.3f / %.3f / %.3f  (median %.0f MiB/s)\n", oursSpread.min, oursSpread.median,
                oursSpread.max, mib / oursSpread.median);
    std::printf("  cp + fdatasync     %.3f / %.3f / %.3f  (median %.0f MiB/s)\n", cpSpread.min, cpSpread.median,
                cpSpread.max, mib / cpSpread.median);
    std::printf("  rounds (completion/cp):");
    for (size_t i = 0; i < oursSeconds.size(); ++i)
        std::printf(" %.2f/%.2f", oursSeconds[i], cpSeconds[i]);
    std::printf("\n");
    std::printf("  ratio per round    %.2f / %.2f / %.2f; of the medians %.2f (target <= %.1f: %s)\n", ratio.min,
                ratio.median, ratio.max, oursSpread.median / cpSpread.median, kTargetRatio,
                oursSpread.median / cpSpread.median <= kTargetRatio ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    std::printf("load average before: %s\n", loadAverage().c_str());
    try {
        for (const auto &[from, to] : options.pairs)
            runPair(from, to, options);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "completion_copy: %s\n", error.what());
        return 1;
    }
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}
