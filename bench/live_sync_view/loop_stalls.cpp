// Whether the screens and the cloud catch-up leave the event loop free for the upload server, at a busy
// office's scale, with the window shown under the X server's software rendering. Each case starts the real
// program (private HOME, paired with a bench account, its loop probe on), pings GET /ping every 10 ms and
// reads the probe's lines for the longest stall of the loop:
//   catch-up   PENDING small files left in the local cloud, downloaded by the catch-up passes, once with the
//              surveys tab shown and once with the live-sync tab shown
//   surveys    SURVEYS surveys (the tab lists the newest 100): the mouse wheel scrolls the list down and up,
//              then a search is typed and erased
//   uploads    3 x UPLOADS small uploads, 4 at a time, with the live-sync tab shown; resident memory after
//              each third
//   abandoned  ABANDONED uploads started (POST /upload/init) and never completed, in three steps, each followed
//              by small uploads, 4 at a time, for a few seconds; the live-sync tab shown, then the surveys tab
//   dashboard  the longest stall in the second after the dashboard replaces the splash screen, over a few starts
//              (the probe starts a new second when the screen changes)
// Prints, per phase, the longest stall (target <= 50 ms), the /ping p99 (target <= 20 ms) and max.
// A year's scale (--case year, or one of year-uploads, year-idle, year-start):
//   year-uploads  300 uploads of 1 KiB, 4 at a time, with the dashboard open on 100 and on 5,000 surveys
//                 (target: at most 1.2 x as long), and each start's longest stall through the dashboard's opening
//   year-idle     the program's idle CPU with 0 and with 100,000 old ("downloaded") file documents (target:
//                 within 1 point of a core)
//   year-start    exec -> window shown, exec -> first answered GET /ping, and the longest stall of the start,
//                 with 0 and with 20,000 expired upload sessions
//
// The program listens on the product's port 3511: run it where that port is free, e.g.
//   tools/with-test-services.sh build/bin/loop_stalls [--case catch-up|surveys|uploads|abandoned|dashboard]

#include "http_connection.h"
#include "processes.h"
#include "pinger.h"
#include "program_start.h"
#include "program_upload.h"
#include "spread.h"
#include "wait_until.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace bench;

namespace fs = std::filesystem;

constexpr int kParallelClients = 4;
constexpr int kDefaultPending = 500;
constexpr int kDefaultUploads = 1000;
constexpr int kUploadRounds = 3;
constexpr std::size_t kSmallUploadBytes = 16 * 1024;
constexpr int kDefaultAbandoned = 30000;
constexpr int kAbandonedSteps = 3;
constexpr auto kUploadsBesideAbandoned = std::chrono::seconds(6);
constexpr int kDashboardStarts = 5;
constexpr auto kCatchUpTimeout = std::chrono::seconds(180);
// The splash screen waits 2 s before the dashboard opens; the surveys' first result comes soon after.
constexpr auto kDashboardWait = std::chrono::seconds(5);
// Long enough for the probe's once-a-second line that covers the end of a phase.
constexpr auto kProbeFlushWait = std::chrono::milliseconds(1200);
// Where the tab bar and the search box lie below the window's top, in today's layout (app bar above the tabs).
constexpr int kDefaultTabRowY = 85;
constexpr int kDefaultSearchRowY = 150;
constexpr double kSurveysTabX = 1.0 / 8.0;
constexpr double kLiveSyncTabX = 3.0 / 8.0;
constexpr int kWheelSteps = 40;
constexpr auto kWheelInterval = std::chrono::milliseconds(25);
constexpr auto kKeyInterval = std::chrono::milliseconds(120);
constexpr int kFewSurveys = 100;
constexpr int kYearSurveys = 5000;
constexpr int kYearUploads = 300;
constexpr std::size_t kTinyUploadBytes = 1024;
constexpr int kYearFileDocuments = 100000;
constexpr int kYearExpiredSessions = 20000;
constexpr int kDefaultYearRounds = 3;
constexpr double kUploadRatioTarget = 1.2;
constexpr double kIdleCpuPointsTarget = 1.0;
// The first passes after the start (and a field index made once) are over before idle CPU is measured.
constexpr auto kIdleSettle = std::chrono::seconds(12);
constexpr auto kIdleMeasure = std::chrono::seconds(40);
constexpr auto kStartPollInterval = std::chrono::milliseconds(1);
const char kStorageFolder[] = "Documents/survys";
const char kPendingFolder[] = "MH12AB0001 - Bench";

// The longest stall in the program's probe lines after `offset` in its log.
double stallSince(const fs::path &log, std::uintmax_t offset)
{
    std::ifstream in(log);
    in.seekg(std::streamoff(offset));
    static const std::regex line(R"(Loop probe: max stall ([0-9.]+) ms)");
    double stall = 0;
    std::string text;
    while (std::getline(in, text)) {
        std::smatch match;
        if (std::regex_search(text, match, line))
            stall = std::max(stall, std::stod(match[1]));
    }
    return stall;
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

long countFiles(const fs::path &folder)
{
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return 0;
    return long(std::distance(fs::directory_iterator(folder, error), fs::directory_iterator()));
}

struct Options {
    std::string program;
    std::string signInHelper;
    std::string seeder;
    std::string only;
    int pending = kDefaultPending;
    std::vector<int> surveys{1000, 5000};
    int uploads = kDefaultUploads;
    int abandoned = kDefaultAbandoned;
    int tabRowY = kDefaultTabRowY;
    int searchRowY = kDefaultSearchRowY;
    std::string screenshot;
    bool keep = false;
    int yearRounds = kDefaultYearRounds;
};

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool pingAnswered()
{
    try {
        Connection c(kProgram);
        return c.request("GET", "/ping", nullptr, 0).status == 200;
    } catch (const std::exception &) {
        return false;
    }
}

// One start of the program with a home of its own; ends it when it goes.
class ProgramRun {
public:
    ProgramRun(const Options &options, const std::function<void(const std::vector<std::string> &)> &beforeStart)
        : _options(options), _home("/tmp/loop-stalls-bench"), _keep(options.keep)
    {
        _storage = _home.home() / kStorageFolder;
        _log = _home.log();
        signInBenchAccount(options.signInHelper, _home);
        beforeStart(_home.environment());

        const auto spawned = std::chrono::steady_clock::now();
        _program = spawn({options.program}, _home.environment(), _log.string());
        // The first answer to /ping, timed on a thread of its own: a held event loop delays it, not the window's.
        std::thread pinger([&] {
            while (!pingAnswered() && msSince(spawned) < double(std::chrono::milliseconds(kProgramStartTimeout).count()))
                std::this_thread::sleep_for(kStartPollInterval);
            _pingMs = msSince(spawned);
        });
        std::optional<xcb_window_t> window;
        while (!((window = _desktop.findWindow()) && _desktop.isShown(*window))
               && msSince(spawned) < double(std::chrono::milliseconds(kProgramStartTimeout).count()))
            std::this_thread::sleep_for(kStartPollInterval);
        _windowMs = msSince(spawned);
        pinger.join();
        _window = waitForProgramWindow(_desktop);
        std::this_thread::sleep_for(kDashboardWait);
        _startStall = stallSince(_log, 0);
    }
    ~ProgramRun()
    {
        if (_program) {
            ::kill(_program, SIGTERM);
            waitFor(_program);
        }
        if (_keep)
            std::fprintf(stderr, "loop_stalls: kept %s\n", _home.root().c_str());
        else
            fs::remove_all(_home.root());
    }

    void seed(const std::string &what, int count)
    {
        run({_options.seeder, what, kBenchUid, std::to_string(count)}, _home.environment());
    }
    static void run(const std::vector<std::string> &args, const std::vector<std::string> &environment)
    {
        if (waitFor(spawn(args, environment)) != 0)
            fail("the seeder failed");
    }

    // Runs phase with /ping and the probe measured meanwhile; prints one line.
    void measure(const std::string &what, const std::function<void()> &phase)
    {
        std::this_thread::sleep_for(kProbeFlushWait);
        const auto offset = fs::file_size(_log);
        const std::string load = loadAverage();
        Pinger pinger(kProgram);
        phase();
        std::this_thread::sleep_for(kProbeFlushWait);
        const std::vector<double> pings = pinger.stop();
        const double stall = stallSince(_log, offset);
        std::printf("%-46s stall max %6.1f ms | /ping p99 %5.1f ms, max %6.1f ms (%zu) | load %s\n", what.c_str(), stall,
                    percentile(pings, 0.99), percentile(pings, 1.0), pings.size(), load.c_str());
        std::fflush(stdout);
    }

    void clickTab(double xShare) { _desktop.click(_window, xShare, _options.tabRowY); }
    void screenshot(const std::string &suffix)
    {
        if (!_options.screenshot.empty())
            waitFor(spawn({"import", "-window", std::to_string(_window), _options.screenshot + suffix + ".png"}));
    }
    Desktop &desktop() { return _desktop; }
    xcb_window_t window() const { return _window; }
    const fs::path &storage() const { return _storage; }
    const fs::path &log() const { return _log; }
    pid_t program() const { return _program; }
    double windowMs() const { return _windowMs; }
    double pingMs() const { return _pingMs; }
    // The longest stall from the start through the dashboard's opening.
    double startStall() const { return _startStall; }

private:
    const Options &_options;
    ProgramHome _home;
    fs::path _log;
    fs::path _storage;
    Desktop _desktop;
    xcb_window_t _window = 0;
    pid_t _program = 0;
    bool _keep = false;
    double _windowMs = 0;
    double _pingMs = 0;
    double _startStall = 0;
};

void catchUp(const Options &options, bool liveSyncTab)
{
    ProgramRun run(options, [](const std::vector<std::string> &) {});
    if (liveSyncTab)
        run.clickTab(kLiveSyncTabX);
    const fs::path folder = run.storage() / kPendingFolder;
    run.measure(std::to_string(options.pending) + " pending files, " + (liveSyncTab ? "live-sync" : "surveys")
                    + " tab shown",
                [&] {
                    run.seed("pending", options.pending);
                    waitUntil([&] { return countFiles(folder) >= options.pending; }, kCatchUpTimeout,
                              "the catch-up's downloads");
                });
    run.screenshot(liveSyncTab ? "-catch-up-live-sync" : "-catch-up-surveys");
    // The passes after the catch-up: nothing is pending, the collection holds every file.
    run.measure("  the passes after it (8 s)", [] { std::this_thread::sleep_for(std::chrono::seconds(8)); });
}

void surveys(const Options &options, int count)
{
    ProgramRun run(options, [&](const std::vector<std::string> &environment) {
        ProgramRun::run({options.seeder, "visits", kBenchUid, std::to_string(count)}, environment);
    });
    run.screenshot("-surveys-" + std::to_string(count));
    Desktop &desktop = run.desktop();
    const std::string label = "  " + std::to_string(count) + " surveys: ";
    desktop.moveTo(run.window(), 0.5, 400);
    run.measure(label + "wheel down and up", [&] {
        for (const uint8_t button : {uint8_t(5), uint8_t(4)}) {
            for (int i = 0; i < kWheelSteps; ++i) {
                desktop.button(button);
                std::this_thread::sleep_for(kWheelInterval);
            }
        }
    });
    desktop.click(run.window(), 0.5, options.searchRowY);
    run.measure(label + "typing a search and erasing it", [&] {
        const std::string text = "mh1 owner 4";
        for (const char c : text) {
            desktop.type(c);
            std::this_thread::sleep_for(kKeyInterval);
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            desktop.type('\b');
            std::this_thread::sleep_for(kKeyInterval);
        }
    });
    run.screenshot("-surveys-" + std::to_string(count) + "-after");
}

// Runs work(c) for each of kParallelClients clients on threads of their own; the first failure fails the run.
void runClients(const std::function<void(int)> &work)
{
    std::vector<std::thread> clients;
    std::string error;
    std::mutex errorMutex;
    for (int c = 0; c < kParallelClients; ++c) {
        clients.emplace_back([&, c] {
            try {
                work(c);
            } catch (const std::exception &e) {
                std::lock_guard lock(errorMutex);
                error = e.what();
            }
        });
    }
    for (auto &t : clients)
        t.join();
    if (!error.empty())
        fail(error);
}

void uploads(const Options &options)
{
    ProgramRun run(options, [](const std::vector<std::string> &) {});
    run.clickTab(kLiveSyncTabX);
    const std::string data(kSmallUploadBytes, 'u');
    const long before = residentKiB(run.program());
    long previous = before;
    for (int round = 0; round < kUploadRounds; ++round) {
        const int done = (round + 1) * options.uploads;
        run.measure(std::to_string(options.uploads) + " small uploads (to " + std::to_string(done) + ")", [&] {
            runClients([&](int c) {
                for (int i = c; i < options.uploads; i += kParallelClients)
                    uploadToProgram(kProgram, "r" + std::to_string(round) + "_" + std::to_string(i) + ".jpg", 1,
                                    data);
            });
        });
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const long now = residentKiB(run.program());
        std::printf("  resident after %d transfers: %.1f MB (%+.1f MB since the last %d, %+.1f MB since the start)\n",
                    done, double(now) / 1024.0, double(now - previous) / 1024.0, options.uploads,
                    double(now - before) / 1024.0);
        std::fflush(stdout);
        previous = now;
    }
    run.screenshot("-uploads");
}

double median(std::vector<double> values) { return percentile(values, 0.5); }

// Seeds the program's home (before it starts) with what a year leaves behind.
std::function<void(const std::vector<std::string> &)> seeded(const Options &options, const std::string &what, int count)
{
    return [&options, what, count](const std::vector<std::string> &environment) {
        if (count > 0)
            ProgramRun::run({options.seeder, what, kBenchUid, std::to_string(count)}, environment);
    };
}

void yearUploads(const Options &options)
{
    std::printf("year: %d uploads of %zu bytes, %d at a time, dashboard open on the surveys tab\n", kYearUploads,
                kTinyUploadBytes, kParallelClients);
    const std::string data(kTinyUploadBytes, 'y');
    std::map<int, std::vector<double>> seconds;
    for (const int surveys : {kFewSurveys, kYearSurveys}) {
        ProgramRun run(options, seeded(options, "visits", surveys));
        std::printf("  %d surveys: longest stall from the start through the dashboard's opening %.1f ms\n", surveys,
                    run.startStall());
        for (int round = 0; round < options.yearRounds; ++round) {
            std::vector<double> latencies;
            std::mutex mutex;
            const auto start = std::chrono::steady_clock::now();
            runClients([&](int c) {
                for (int i = c; i < kYearUploads; i += kParallelClients) {
                    const auto sent = std::chrono::steady_clock::now();
                    uploadToProgram(kProgram, "y" + std::to_string(round) + "_" + std::to_string(i) + ".jpg", 1, data);
                    std::lock_guard lock(mutex);
                    latencies.push_back(msSince(sent));
                }
            });
            const double total = msSince(start) / 1000.0;
            seconds[surveys].push_back(total);
            std::printf("  %d surveys, round %d: %.2f s (per upload p50 %.1f ms, p99 %.1f ms) | load %s\n", surveys,
                        round + 1, total, percentile(latencies, 0.5), percentile(latencies, 0.99),
                        loadAverage().c_str());
            std::fflush(stdout);
        }
    }
    const double ratio = median(seconds[kYearSurveys]) / median(seconds[kFewSurveys]);
    std::printf("  %d uploads, %d / %d surveys: median %.2f / %.2f s, ratio %.2f (target <= %.1f: %s)\n", kYearUploads,
                kYearSurveys, kFewSurveys, median(seconds[kYearSurveys]), median(seconds[kFewSurveys]), ratio,
                kUploadRatioTarget, ratio <= kUploadRatioTarget ? "met" : "missed");
    std::fflush(stdout);
}

void yearIdle(const Options &options)
{
    std::printf("year: idle CPU over %lld s, %lld s after the start, paired, dashboard open\n",
                (long long)kIdleMeasure.count(), (long long)kIdleSettle.count());
    std::map<int, std::vector<double>> percent;
    for (int round = 0; round < options.yearRounds; ++round) {
        for (const int documents : {0, kYearFileDocuments}) {
            ProgramRun run(options, seeded(options, "downloaded", documents));
            std::this_thread::sleep_for(kIdleSettle);
            const double before = cpuSeconds(run.program());
            const auto start = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(kIdleMeasure);
            const double share = 100.0 * (cpuSeconds(run.program()) - before) / (msSince(start) / 1000.0);
            percent[documents].push_back(share);
            std::printf("  %6d old file documents, round %d: %.2f %% of a core | load %s\n", documents, round + 1,
                        share, loadAverage().c_str());
            std::fflush(stdout);
        }
    }
    const double points = median(percent[kYearFileDocuments]) - median(percent[0]);
    std::printf("  median %.2f %% with %d documents, %.2f %% with none: %+.2f points (target <= %.1f: %s)\n",
                median(percent[kYearFileDocuments]), kYearFileDocuments, median(percent[0]), points,
                kIdleCpuPointsTarget, points <= kIdleCpuPointsTarget ? "met" : "missed");
    std::fflush(stdout);
}

void yearStart(const Options &options)
{
    std::printf("year: the start with expired upload sessions (exec -> window shown; -> first answered GET /ping; "
                "longest stall through the dashboard's opening)\n");
    for (int round = 0; round < options.yearRounds; ++round) {
        for (const int sessions : {0, kYearExpiredSessions}) {
            ProgramRun run(options, [&](const std::vector<std::string> &environment) {
                if (sessions > 0)
                    ProgramRun::run({options.seeder, "sessions", "-", std::to_string(sessions)}, environment);
            });
            std::printf("  %5d expired sessions, round %d: window %.0f ms, /ping %.0f ms, stall %.1f ms | load %s\n",
                        sessions, round + 1, run.windowMs(), run.pingMs(), run.startStall(), loadAverage().c_str());
            std::fflush(stdout);
        }
    }
}

// The probe's longest stall in the second after the dashboard appeared, and the lateness of the turn that made
// it; negative when the log has none.
std::pair<double, double> dashboardOpeningStall(const fs::path &log)
{
    std::ifstream in(log);
    static const std::regex line(R"(Loop probe: max stall ([0-9.]+) ms)");
    static const std::regex turn(R"(Loop probe: screen's turn ([0-9.]+) ms)");
    bool opened = false;
    double madeIn = -1;
    std::string text;
    while (std::getline(in, text)) {
        if (text.find("Loop probe: screen DashboardView") != std::string::npos) {
            opened = true;
            continue;
        }
        std::smatch match;
        if (opened && std::regex_search(text, match, turn))
            madeIn = std::stod(match[1]);
        if (opened && std::regex_search(text, match, line))
            return {std::stod(match[1]), madeIn};
    }
    return {-1, -1};
}

void dashboard(const Options &options, int surveyCount)
{
    std::vector<double> stalls;
    for (int start = 0; start < kDashboardStarts; ++start) {
        const std::string load = loadAverage();
        fs::path log;
        {
            ProgramRun run(options, [&](const std::vector<std::string> &environment) {
                if (surveyCount > 0)
                    ProgramRun::run({options.seeder, "visits", kBenchUid, std::to_string(surveyCount)}, environment);
            });
            if (start == 0)
                run.screenshot("-dashboard-" + std::to_string(surveyCount));
            std::this_thread::sleep_for(kProbeFlushWait);
            const auto [stall, madeIn] = dashboardOpeningStall(run.log());
            if (stall < 0)
                fail("the log tells of no dashboard");
            stalls.push_back(stall);
            std::printf("  start %d: stall max %6.1f ms (the turn that made it: %5.1f ms) | load %s\n", start + 1, stall,
                        madeIn, load.c_str());
            std::fflush(stdout);
        }
    }
    std::printf("dashboard opening, %d surveys, %d starts: stall max min / median / max %.1f / %.1f / %.1f ms\n",
                surveyCount, kDashboardStarts, percentile(stalls, 0.0), percentile(stalls, 0.5),
                percentile(stalls, 1.0));
    std::fflush(stdout);
}

// Starts uploads [from, to) that are never completed, from kParallelClients keep-alive connections.
void abandonUploads(int from, int to)
{
    runClients([&](int c) {
        Connection connection(kProgram);
        for (int i = from + c; i < to; i += kParallelClients) {
            const std::string init = std::string("{\"uid\":\"") + kBenchUid + "\",\"fileName\":\"left_"
                                     + std::to_string(i)
                                     + ".jpg\",\"totalChunks\":1,\"totalBytes\":16384,"
                                       "\"surveyId\":\"BENCH\",\"vehicleNumber\":\"MH12AB1234\"}";
            const auto answer =
                connection.request("POST", "/upload/init", init.data(), init.size(), "application/json");
            if (answer.status != 200)
                fail("init answered " + std::to_string(answer.status) + ": " + answer.body);
        }
    });
}

// Small uploads, kParallelClients at a time, for `duration`; how many completed.
int uploadFor(std::chrono::steady_clock::duration duration, const std::string &prefix)
{
    const std::string data(kSmallUploadBytes, 'u');
    const auto end = std::chrono::steady_clock::now() + duration;
    std::atomic<int> done{0};
    runClients([&](int c) {
        for (int i = c; std::chrono::steady_clock::now() < end; i += kParallelClients) {
            uploadToProgram(kProgram, prefix + std::to_string(i) + ".jpg", 1, data);
            ++done;
        }
    });
    return done;
}

void abandoned(const Options &options)
{
    ProgramRun run(options, [](const std::vector<std::string> &) {});
    run.clickTab(kLiveSyncTabX);
    int started = 0;
    int round = 0;
    const auto uploadsBeside = [&](const std::string &tab) {
        int done = 0;
        run.measure("  " + std::to_string(started) + " abandoned, small uploads, " + tab + " tab", [&] {
            done = uploadFor(kUploadsBesideAbandoned, "a" + std::to_string(round++) + "_");
        });
        std::printf("    uploads completed: %d (%.1f/s)\n", done,
                    double(done) / std::chrono::duration<double>(kUploadsBesideAbandoned).count());
        std::fflush(stdout);
    };
    for (int step = 1; step <= kAbandonedSteps; ++step) {
        const int to = options.abandoned * step / kAbandonedSteps;
        run.measure("abandoned uploads " + std::to_string(started) + " -> " + std::to_string(to) + ", live-sync tab",
                    [&] { abandonUploads(started, to); });
        started = to;
        uploadsBeside("live-sync");
    }
    run.screenshot("-abandoned-live-sync");
    run.clickTab(kSurveysTabX);
    uploadsBeside("surveys");
    std::printf("  resident with %d abandoned uploads: %.1f MB\n", started, double(residentKiB(run.program())) / 1024.0);
    std::fflush(stdout);
}

Options parse(int argc, char **argv)
{
    Options options;
    const fs::path bin = fs::path(argv[0]).parent_path();
    options.program = (bin.parent_path() / "out/quellaborne_desktop").string();
    options.signInHelper = (bin / "bench_upload_server").string();
    options.seeder = (bin / "bench_cloud_seed").string();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--case" && i + 1 < argc) {
            options.only = argv[++i];
        } else if (arg == "--pending" && i + 1 < argc) {
            options.pending = std::atoi(argv[++i]);
        } else if (arg == "--surveys" && i + 1 < argc) {
            options.surveys = {std::atoi(argv[++i])};
        } else if (arg == "--uploads" && i + 1 < argc) {
            options.uploads = std::atoi(argv[++i]);
        } else if (arg == "--abandoned" && i + 1 < argc) {
            options.abandoned = std::atoi(argv[++i]);
        } else if (arg == "--program" && i + 1 < argc) {
            options.program = argv[++i];
        } else if (arg == "--tab-y" && i + 1 < argc) {
            options.tabRowY = std::atoi(argv[++i]);
        } else if (arg == "--search-y" && i + 1 < argc) {
            options.searchRowY = std::atoi(argv[++i]);
        } else if (arg == "--screenshot" && i + 1 < argc) {
            options.screenshot = argv[++i];
        } else if (arg == "--rounds" && i + 1 < argc) {
            options.yearRounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--keep") {
            options.keep = true;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--case catch-up|surveys|uploads|abandoned|dashboard|year|year-uploads|year-idle|\n"
                         "          year-start] [--pending N (default %d)] [--rounds N (year cases, default 3)]\n"
                         "          [--surveys N (default 1000 and 5000)] [--uploads N (per third, default %d)]\n"
                         "          [--abandoned N (default %d)]\n"
                         "          [--program PATH] [--tab-y Y] [--search-y Y] [--screenshot PREFIX]\n"
                         "          [--keep (the program's homes and logs)]\n",
                         argv[0], kDefaultPending, kDefaultUploads, kDefaultAbandoned);
            std::exit(arg == "--help" ? 0 : 2);
        }
    }
    return options;
}

}  // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    if (programListening()) {
        std::fprintf(stderr, "loop_stalls: port %d is taken; run it inside tools/with-test-services.sh\n",
                     kProgramPort);
        return 1;
    }
    const OwnXServer xServer;
    int exitCode = 0;
    try {
        std::printf("targets: stall max <= 50 ms, /ping p99 <= 20 ms; memory flat after the first third\n");
        if (options.only.empty() || options.only == "catch-up") {
            catchUp(options, false);
            catchUp(options, true);
        }
        if (options.only.empty() || options.only == "surveys") {
            std::printf("surveys tab (100 cards listed)\n");
            for (const int count : options.surveys)
                surveys(options, count);
        }
        if (options.only.empty() || options.only == "uploads")
            uploads(options);
        if (options.only.empty() || options.only == "year" || options.only == "year-uploads")
            yearUploads(options);
        if (options.only.empty() || options.only == "year" || options.only == "year-idle")
            yearIdle(options);
        if (options.only.empty() || options.only == "year" || options.only == "year-start")
            yearStart(options);
        if (options.only.empty() || options.only == "abandoned")
            abandoned(options);
        if (options.only.empty() || options.only == "dashboard") {
            dashboard(options, 0);
            dashboard(options, options.surveys.back());
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "loop_stalls: %s\n", e.what());
        exitCode = 1;
    }
    return exitCode;
}
