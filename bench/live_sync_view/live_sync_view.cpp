// Whether the window slows the uploads: 4 parallel uploads into the real program while its window shows the
// live-sync tab, against the same uploads while the window is hidden, interleaved in one start of the program.
//
// Starts build/out/quellaborne_desktop (private HOME, paired with a bench account, its loop probe on) under the
// X server of DISPLAY (or an Xvfb of its own), clicks the live-sync tab, then alternates phases: window shown
// (a second start of the program brings it to the front, as a user's would) and window hidden (the window
// manager's close message, which hides it). In each phase it sends 4 parallel uploads in 5 MiB chunks through
// the LAN API, pings GET /ping every 10 ms, and reads the program's loop probe lines for the longest stall of its
// event loop and the frames drawn. Prints MiB/s of both, their ratio, the /ping p99 and the longest stall.
//
// The program listens on the product's port 3511: run it where that port is free, e.g.
//   tools/with-test-services.sh build/bin/live_sync_view

#include "http_connection.h"
#include "processes.h"
#include "program_upload.h"
#include "wait_until.h"
#include "x_desktop.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace bench;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPort = 3511;
constexpr int kParallelClients = 4;
constexpr int kDefaultTotalMiB = 1024;
constexpr int kDefaultRounds = 3;
constexpr auto kPingInterval = std::chrono::milliseconds(10);
constexpr auto kStartupTimeout = std::chrono::seconds(30);
// The splash screen waits 2 s before the dashboard opens.
constexpr auto kDashboardWait = std::chrono::seconds(4);
// Long enough for the probe's once-a-second line that covers the end of a phase.
constexpr auto kProbeFlushWait = std::chrono::milliseconds(1200);
// Where the tab bar's row lies below the window's top: today's layout (tabs at the top) and the layout with
// the app bar above the tabs. The click that misses the tab bar lands on a label or the search box.
const std::vector<int> kDefaultTabRowsY{24, 90};
// The second of four equally wide tabs.
constexpr double kLiveSyncTabX = 3.0 / 8.0;

// The program on loopback, where the LAN API listens.
const bench::Endpoint kProgram{"127.0.0.1", kPort};

// MiB/s of kParallelClients uploads sharing totalChunks, with the /ping latencies measured meanwhile.
double runUploads(int totalChunks, const std::string &data, const std::string &tag, std::vector<double> &pings)
{
    std::atomic<bool> uploading{true};
    std::mutex errorMutex;
    std::string error;
    auto noteError = [&](const std::string &what) {
        std::lock_guard lock(errorMutex);
        if (error.empty())
            error = what;
    };
    std::thread pinger([&] {
        try {
            Connection c(kProgram);
            while (uploading) {
                const auto sent = Clock::now();
                if (c.request("GET", "/ping", nullptr, 0).status != 200)
                    fail("GET /ping failed");
                pings.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                std::this_thread::sleep_for(kPingInterval);
            }
        } catch (const std::exception &e) {
            noteError(e.what());
        }
    });
    const auto started = Clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kParallelClients; ++c) {
        const int chunks = totalChunks / kParallelClients + (c < totalChunks % kParallelClients ? 1 : 0);
        clients.emplace_back([&, c, chunks] {
            try {
                uploadToProgram(kProgram, tag + "_" + std::to_string(c) + ".bin", chunks, data);
            } catch (const std::exception &e) {
                noteError(e.what());
            }
        });
    }
    for (auto &t : clients)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    uploading = false;
    pinger.join();
    if (!error.empty())
        fail(error);
    return double(totalChunks) * kChunkSize / (1024.0 * 1024.0) / seconds;
}

bool listening() { return acceptsConnections(kProgram); }

struct ProbeFigures {
    double maxStallMs = 0;
    long frames = 0;
};

// The probe lines the program wrote after `offset` in its log.
ProbeFigures probeSince(const fs::path &log, std::uintmax_t offset)
{
    std::ifstream in(log);
    in.seekg(std::streamoff(offset));
    static const std::regex line(R"(Loop probe: max stall ([0-9.]+) ms, frames ([0-9]+))");
    ProbeFigures figures;
    std::string text;
    while (std::getline(in, text)) {
        std::smatch match;
        if (std::regex_search(text, match, line)) {
            figures.maxStallMs = std::max(figures.maxStallMs, std::stod(match[1]));
            figures.frames += std::stol(match[2]);
        }
    }
    return figures;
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
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

struct Options {
    std::string program;
    std::string signInHelper;
    int totalMiB = kDefaultTotalMiB;
    int rounds = kDefaultRounds;
    std::vector<int> tabRowsY = kDefaultTabRowsY;
    std::string screenshot;
    // The first uploads with the window hidden: the upload server's own first-time cost, and the cards first
    // appear in the first shown phase.
    bool warmUpHidden = false;
};

Options parse(int argc, char **argv)
{
    Options options;
    options.program = (fs::path(argv[0]).parent_path().parent_path() / "out/quellaborne_desktop").string();
    options.signInHelper = (fs::path(argv[0]).parent_path() / "bench_upload_server").string();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--mib" && i + 1 < argc) {
            options.totalMiB = std::atoi(argv[++i]);
        } else if (arg == "--rounds" && i + 1 < argc) {
            options.rounds = std::atoi(argv[++i]);
        } else if (arg == "--program" && i + 1 < argc) {
            options.program = argv[++i];
        } else if (arg == "--warm-up-hidden") {
            options.warmUpHidden = true;
        } else if (arg == "--screenshot" && i + 1 < argc) {
            options.screenshot = argv[++i];
        } else if (arg == "--tab-y" && i + 1 < argc) {
            options.tabRowsY.clear();
            std::stringstream list(argv[++i]);
            for (std::string y; std::getline(list, y, ',');)
                options.tabRowsY.push_back(std::stoi(y));
        } else {
            std::fprintf(stderr,
                         "usage: %s [--mib N (per phase, default %d)] [--rounds N (default %d)] [--program PATH]\n"
                         "          [--tab-y Y[,Y...] (rows to click for the live-sync tab)] [--screenshot PNG]\n"
                         "          [--warm-up-hidden (the first uploads with the window hidden)]\n",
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
    if (listening()) {
        std::fprintf(stderr, "live_sync_view: port %d is taken; run it inside tools/with-test-services.sh\n", kPort);
        return 1;
    }

    char rootTemplate[] = "/tmp/live-sync-bench-XXXXXX";
    const fs::path root = ::mkdtemp(rootTemplate);
    const fs::path home = root / "home";
    for (const fs::path &folder : {home / ".config/Morvantis", home / ".local/share", root / "tmp"})
        fs::create_directories(folder);
    // Paired already, and past the first-run questions: the splash opens the dashboard.
    std::ofstream(home / ".config/Morvantis/Morvantis Computer.ini")
        << "[General]\npaired_uid=" << kBenchUid << "\nautostart_enabled=false\nstorage_directory_configured=true\n";
    const std::vector<std::string> environment{
        "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
        "XDG_DATA_HOME=" + (home / ".local/share").string(), "TMPDIR=" + (root / "tmp").string(),
        "MORVANTIS_LOOP_PROBE=1", "QT_QPA_PLATFORM=xcb"};

    pid_t xvfb = 0;
    if (!std::getenv("DISPLAY")) {
        const int displayNumber = 90 + int(::getpid() % 100);
        xvfb = spawn({"Xvfb", ":" + std::to_string(displayNumber), "-screen", "0", "1280x900x24", "-nolisten", "tcp"});
        ::setenv("DISPLAY", (":" + std::to_string(displayNumber)).c_str(), 1);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }

    std::string data(kChunkSize, '\0');
    std::mt19937_64 random(42);
    for (auto &c : data)
        c = char(random());

    const fs::path log = root / "program.log";
    pid_t program = 0;
    int exitCode = 0;
    try {
        // The account client keeps its sign-in in the local cloud's folder: the upload benchmark's server signs
        // the bench account in there once, as the pairing would, and the program finds it signed in.
        const pid_t signIn = spawn({options.signInHelper, std::to_string(kPort), kBenchUid}, environment,
                                   (root / "sign-in.log").string());
        waitUntil(listening, kStartupTimeout, "the sign-in helper");
        ::kill(signIn, SIGTERM);
        waitFor(signIn);
        waitUntil([] { return !listening(); }, kStartupTimeout, "the sign-in helper to end");

        program = spawn({options.program}, environment, log.string());
        Desktop desktop;
        waitUntil(listening, kStartupTimeout, "the upload server");
        std::optional<xcb_window_t> window;
        waitUntil([&] { return (window = desktop.findWindow()) && desktop.isShown(*window); }, kStartupTimeout,
                  "the window");
        std::this_thread::sleep_for(kDashboardWait);
        for (const int y : options.tabRowsY) {
            desktop.click(*window, kLiveSyncTabX, y);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        auto show = [&] {
            if (desktop.isShown(*window))
                return;
            // A second start brings the running window to the front and ends.
            if (waitFor(spawn({options.program}, environment)) != 0)
                fail("the second start did not end cleanly");
            waitUntil([&] { return desktop.isShown(*window); }, std::chrono::seconds(10), "the window to show");
        };
        auto hide = [&] {
            desktop.close(*window);
            waitUntil([&] { return !desktop.isShown(*window); }, std::chrono::seconds(10), "the window to hide");
        };

        const fs::path storage = home / "Documents/survys";
        // The first uploads after the start: the server's buffers, and the first cards unless hidden; measured apart.
        if (options.warmUpHidden)
            hide();
        {
            std::vector<double> pings;
            const auto offset = fs::file_size(log);
            runUploads(kParallelClients * 2, data, "warm", pings);
            std::this_thread::sleep_for(kProbeFlushWait);
            const ProbeFigures warmUp = probeSince(log, offset);
            std::printf("first uploads, window %s (warm-up, not counted): loop stall max %.1f ms, %ld frames\n",
                        options.warmUpHidden ? "hidden" : "shown", warmUp.maxStallMs, warmUp.frames);
            std::error_code ignored;
            fs::remove_all(storage, ignored);
        }
        std::vector<double> shownSpeed, hiddenSpeed, ratios, shownPings, hiddenPings;
        ProbeFigures shownProbe, hiddenProbe;
        bool screenshotTaken = options.screenshot.empty();
        for (int round = 0; round < options.rounds; ++round) {
            // Alternating which goes first, so neither always meets a warmer disk.
            for (const bool shown : round % 2 ? std::vector<bool>{false, true} : std::vector<bool>{true, false}) {
                shown ? show() : hide();
                // The probe's lines then cover only this phase, not the showing or hiding itself.
                std::this_thread::sleep_for(kProbeFlushWait);
                const auto offset = fs::file_size(log);
                std::vector<double> &pings = shown ? shownPings : hiddenPings;
                const double speed = runUploads(totalChunks, data, "r" + std::to_string(round) + (shown ? "s" : "h"),
                                                pings);
                if (shown && !screenshotTaken) {
                    waitFor(spawn({"import", "-window", std::to_string(*window), options.screenshot}));
                    screenshotTaken = true;
                }
                std::this_thread::sleep_for(kProbeFlushWait);
                const ProbeFigures probe = probeSince(log, offset);
                ProbeFigures &total = shown ? shownProbe : hiddenProbe;
                total.maxStallMs = std::max(total.maxStallMs, probe.maxStallMs);
                total.frames += probe.frames;
                (shown ? shownSpeed : hiddenSpeed).push_back(speed);
                std::printf("round %d, window %s: %.0f MiB/s, loop stall max %.1f ms, %ld frames\n", round + 1,
                            shown ? "shown " : "hidden", speed, probe.maxStallMs, probe.frames);
                std::fflush(stdout);
                std::error_code ignored;
                fs::remove_all(storage, ignored);
            }
            ratios.push_back(shownSpeed.back() / hiddenSpeed.back());
        }
        std::printf("\n%d parallel uploads, %d MiB per phase, %d rounds (medians)\n", kParallelClients,
                    options.totalMiB, options.rounds);
        std::printf("window shown on the live-sync tab: %.0f MiB/s; hidden: %.0f MiB/s; ratio %.2f (target >= 0.90)\n",
                    median(shownSpeed), median(hiddenSpeed), median(ratios));
        std::printf("GET /ping p99: shown %.2f ms, hidden %.2f ms (target <= 20 ms; %zu and %zu pings)\n",
                    percentile(shownPings, 0.99), percentile(hiddenPings, 0.99), shownPings.size(),
                    hiddenPings.size());
        std::printf("longest event-loop stall: shown %.1f ms (%ld frames drawn), hidden %.1f ms (%ld frames) "
                    "(target <= 50 ms)\n",
                    shownProbe.maxStallMs, shownProbe.frames, hiddenProbe.maxStallMs, hiddenProbe.frames);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "live_sync_view: %s (program log: %s)\n", e.what(), log.c_str());
        exitCode = 1;
    }
    if (program) {
        ::kill(program, SIGTERM);
        waitFor(program);
    }
    if (xvfb) {
        ::kill(xvfb, SIGTERM);
        waitFor(xvfb);
    }
    if (exitCode == 0) {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    return exitCode;
}
