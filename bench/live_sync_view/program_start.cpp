/*
 * Sets up the real program's surroundings for the window benchmarks: an Xvfb display when none is
 * given, a temporary home that is already paired, a sign-in run by a helper, and the wait for the
 * shown window. The helper binds the program's port, so the sign-in has to end before the program
 * starts.
 */
#include "program_start.h"

#include "processes.h"
#include "program_upload.h"
#include "wait_until.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <thread>

namespace bench {

namespace fs = std::filesystem;

namespace {

constexpr int kFirstDisplayNumber = 90;
constexpr auto kXServerStartWait = std::chrono::seconds(1);

}  // namespace

OwnXServer::OwnXServer()
{
    if (std::getenv("DISPLAY"))
        return;
    // One display per process, e.g. pid 12345 gives 90 + 45, so ":135".
    const std::string display = ":" + std::to_string(kFirstDisplayNumber + int(::getpid() % 100));
    _xvfb = spawn({"Xvfb", display, "-screen", "0", "1280x900x24", "-nolisten", "tcp"});
    ::setenv("DISPLAY", display.c_str(), 1);
    std::this_thread::sleep_for(kXServerStartWait);
}

OwnXServer::~OwnXServer()
{
    // Zero when DISPLAY was already set: that server is not ours to end.
    if (_xvfb) {
        ::kill(_xvfb, SIGTERM);
        waitFor(_xvfb);
    }
}

ProgramHome::ProgramHome(const std::string &rootPrefix)
{
    std::string rootTemplate = rootPrefix + "-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so rootTemplate then holds the folder's real name.
    if (!::mkdtemp(rootTemplate.data()))
        fail("cannot make a folder " + rootTemplate);
    _root = rootTemplate;
    const fs::path home = this->home();
    for (const fs::path &folder : {home / ".config/Morvantis", home / ".local/share", _root / "tmp"})
        fs::create_directories(folder);
    // Paired already, and past the first-run questions: the splash opens the dashboard.
    std::ofstream(home / ".config/Morvantis/Morvantis Computer.ini")
        << "[General]\npaired_uid=" << kBenchUid << "\nautostart_enabled=false\nstorage_directory_configured=true\n";
    _environment = {"HOME=" + home.string(),
                     "XDG_CONFIG_HOME=" + (home / ".config").string(),
                     "XDG_DATA_HOME=" + (home / ".local/share").string(),
                     "TMPDIR=" + (_root / "tmp").string(),
                     "MORVANTIS_LOOP_PROBE=1",
                     "QT_QPA_PLATFORM=xcb"};
}

void signInBenchAccount(const std::string &signInHelper, const ProgramHome &home)
{
    const pid_t signIn = spawn({signInHelper, std::to_string(kProgramPort), kBenchUid}, home.environment(),
                               (home.root() / "sign-in.log").string());
    // The helper counts as ready once it listens on the program's port; after it is ended, the
    // port must be free again for the program to bind it.
    waitUntil(programListening, kProgramStartTimeout, "the sign-in helper");
    ::kill(signIn, SIGTERM);
    waitFor(signIn);
    waitUntil([] { return !programListening(); }, kProgramStartTimeout, "the sign-in helper to end");
}

xcb_window_t waitForProgramWindow(Desktop &desktop)
{
    waitUntil(programListening, kProgramStartTimeout, "the upload server");
    std::optional<xcb_window_t> window;
    // The assignment keeps the last found window, so after the wait it holds the one that was seen
    // shown.
    waitUntil([&] { return (window = desktop.findWindow()) && desktop.isShown(*window); }, kProgramStartTimeout,
              "the window");
    return *window;
}

}  // namespace bench
