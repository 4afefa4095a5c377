// The real program as the window benchmarks start it: under an X server, in a home of its own that is paired
// with the bench account and past the first-run questions, with its loop probe on.
#pragma once

#include "http_connection.h"
#include "x_desktop.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// The program listens on the product's port: the benchmarks need it free.
inline constexpr int kProgramPort = 3511;
inline const Endpoint kProgram{"127.0.0.1", kProgramPort};
inline constexpr std::chrono::seconds kProgramStartTimeout(30);

inline bool programListening() { return acceptsConnections(kProgram); }

// An X server of its own (Xvfb) when DISPLAY names none; ended when this goes.
class OwnXServer {
public:
    OwnXServer();
    ~OwnXServer();
    OwnXServer(const OwnXServer &) = delete;
    OwnXServer &operator=(const OwnXServer &) = delete;

private:
    pid_t _xvfb = 0;
};

// A new temporary folder holding the program's home, its temporary folder and its log. The caller removes it.
class ProgramHome {
public:
    // rootPrefix: the folder's name up to a random suffix, e.g. "/tmp/live-sync-bench".
    explicit ProgramHome(const std::string &rootPrefix);

    const std::filesystem::path &root() const { return _root; }
    std::filesystem::path home() const { return _root / "home"; }
    std::filesystem::path log() const { return _root / "program.log"; }
    // The variables that point the program (and its helpers) at this home.
    const std::vector<std::string> &environment() const { return _environment; }

private:
    std::filesystem::path _root;
    std::vector<std::string> _environment;
};

// Signs the bench account in, as the pairing would: the upload benchmark's server (signInHelper) keeps the
// sign-in in the local cloud's folder of the home, where the program then finds it. Returns once the helper
// has ended and the port is free again.
void signInBenchAccount(const std::string &signInHelper, const ProgramHome &home);

// The started program's window, once its upload server listens and the window is shown.
xcb_window_t waitForProgramWindow(Desktop &desktop);

}  // namespace bench
