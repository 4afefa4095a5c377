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
#include "pinger.h"
#include "program_start.h"
#include "program_upload.h"
#include "spread.h"
#include "wait_until.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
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

constexpr int kParallelClients = 4;
constexpr int kDefaultTotalMiB = 1024;
constexpr int kDefaultRounds = 3;
// The splash screen waits 2 s before the dashboard opens.
constexpr auto kDashboardWait = std::chrono::seconds(4);
// Long enough for the probe's once-a-second line that covers the end of a phase.
constexpr auto kProbeFlushWait = std::chrono::milliseconds(1200);
// Where the tab bar's row lies below the window's top: today's layout (tabs at the top) and the layout with
// the app bar above the tabs. The click that misses the tab bar lands on a label or the search box.
const std::vector<int> kDefaultTabRowsY{24, 90};
// The second of four equally wide tabs.
constexpr double kLiveSyncTabX = 3.0 / 8.0;

// MiB/s of kParallelClients uploads sharing totalChunks, with the /ping latencies measured meanwhile.
double runUploads(int totalChunks, const std::string &data, const std::string &tag, std::vector<double> &pings)
{
    std::mutex errorMutex;
    std::string error;
    auto noteError = [&](const std::string &what) {
        std::lock_guard lock(errorMutex);
        if (error.empty())
            error = what;
    };
    Pinger pinger(kProgram);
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
    const std::vector<double> latencies = pinger.stop();
    pings.insert(pings.end(), latencies.begin(), latencies.end());
    if (!error.empty())
        fail(error);
    return double(totalChunks) * kChunkSize / (1024.0 * 1024.0) / seconds;
}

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
    if (programListening()) {
        std::fprintf(stderr, "live_sync_view: port %d is taken; run it inside tools/with-test-services.sh\n",
                     kProgramPort);
        return 1;
    }

    const ProgramHome programHome("/tmp/live-sync-bench");
    const fs::path home = programHome.home();
    const std::vector<std::string> &environment = programHome.environment();
    const OwnXServer xServer;

    std::string data(kChunkSize, '\0');
    std::mt19937_64 random(42);
    for (auto &c : data)
        c = char(random());

    const fs::path log = programHome.log();
    pid_t program = 0;
    int exitCode = 0;
    try {
        signInBenchAccount(options.signInHelper, programHome);
        program = spawn({options.program}, environment, log.string());
        Desktop desktop;
        const xcb_window_t window = waitForProgramWindow(desktop);
        std::this_thread::sleep_for(kDashboardWait);
        for (const int y : options.tabRowsY) {
            desktop.click(window, kLiveSyncTabX, y);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        auto show = [&] {
            if (desktop.isShown(window))
                return;
            // A second start brings the running window to the front and ends.
            if (waitFor(spawn({options.program}, environment)) != 0)
                fail("the second start did not end cleanly");
            waitUntil([&] { return desktop.isShown(window); }, std::chrono::seconds(10), "the window to show");
        };
        auto hide = [&] {
            desktop.close(window);
            waitUntil([&] { return !desktop.isShown(window); }, std::chrono::seconds(10), "the window to hide");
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
                    waitFor(spawn({"import", "-window", std::to_string(window), options.screenshot}));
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
    if (exitCode == 0) {
        std::error_code ignored;
        fs::remove_all(programHome.root(), ignored);
    }
    return exitCode;
}
