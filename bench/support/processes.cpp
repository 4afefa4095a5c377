/*
 * Starts, reaps and stops benchmark child processes, and reads their memory, CPU time, per-thread
 * work and children from /proc. spawn builds argv and an environment in which the given entries
 * replace inherited ones of the same name, and can send both stdout and stderr to one appended
 * file. waitFor, stop and run block until the child is reaped. The readers parse /proc text files
 * by hand.
 */
#include "processes.h"

#include "http_connection.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char **environ;

namespace bench {

namespace {

// The field includes its colon; stol skips the spaces and stops at " kB", so "VmRSS:    1234 kB"
// gives 1234. A missing field or file gives 0.
long statusField(pid_t pid, const std::string &field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(field.size()));
    }
    return 0;
}

// utime and stime of a /proc stat line, in seconds; the name before them may hold spaces.
double statCpuSeconds(const std::string &stat)
{
    // rfind finds the last ')', so a name that contains ')' or spaces is skipped whole, and +2
    // passes ") " to start at field 3, the state. The loop drops fields 3 to 13, leaving utime and
    // stime in clock ticks. For example, 250 ticks at 100 ticks per second gives 2.5 s.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i < 14; ++i)
        rest >> field;
    long user = 0, system = 0;
    rest >> user >> system;
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

// An unreadable file gives an empty string.
std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &extraEnv,
            const std::string &outputFile)
{
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // With two HOME entries the child would see the first, the user's own.
    std::vector<std::string> envStrings;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', so an override "HOME=..." removes HOME but not an entry such as
        // HOMEDIR.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(extraEnv.begin(), extraEnv.end(), [&](const std::string &x) { return x.rfind(name, 0) == 0; }))
            envStrings.push_back(entry);
    }
    envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char *> envp;
    for (auto &e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outputFile.empty()) {
        // The file is opened on stdout first, and then stderr is duplicated onto it; the actions
        // run in this order in the child. O_APPEND lets several children share one log.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    pid_t pid = 0;
    // posix_spawnp searches PATH for args[0], and it returns its error instead of setting errno.
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        fail("cannot start " + args[0]);
    return pid;
}

int waitFor(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// There is no timeout: a child that ignores SIGTERM blocks this call.
void stop(pid_t pid)
{
    ::kill(pid, SIGTERM);
    waitFor(pid);
}

void run(const std::vector<std::string> &args)
{
    if (waitFor(spawn(args)) != 0) {
        std::string command;
        for (const auto &a : args)
            command += (command.empty() ? "" : " ") + a;
        fail("failed: " + command);
    }
}

long residentKiB(pid_t pid) { return statusField(pid, "VmRSS:"); }

long peakResidentKiB(pid_t pid) { return statusField(pid, "VmHWM:"); }

double cpuSeconds(pid_t pid) { return statCpuSeconds(readFile("/proc/" + std::to_string(pid) + "/stat")); }

std::map<pid_t, ThreadWork> threadWork(pid_t pid)
{
    std::map<pid_t, ThreadWork> times;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ignored;
    // The error_code form means a process that has gone gives an empty map instead of an
    // exception.
    for (const auto &task : std::filesystem::directory_iterator(tasks, ignored)) {
        std::string name = readFile((task.path() / "comm").string());
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        const std::string io = readFile((task.path() / "io").string());
        // The leading newline keeps the match off "cancelled_write_bytes:", and the 13 skips
        // "\nwrite_bytes:". A missing field or unreadable io gives 0 bytes.
        const auto written = io.find("\nwrite_bytes:");
        times[pid_t(std::stol(task.path().filename().string()))] =
            ThreadWork{name, statCpuSeconds(readFile((task.path() / "stat").string())),
                       written == std::string::npos ? 0 : std::stoll(io.substr(written + 13))};
    }
    return times;
}

std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = readFile((entry.path() / "stat").string());
        if (stat.empty())
            continue;
        // After ") " the stat line gives the state and then the parent's pid, so this also finds
        // children whose names hold spaces. A process that ends during the scan has an empty stat
        // and is skipped.
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == pid)
            children.push_back(pid_t(std::stol(name)));
    }
    return children;
}

}  // namespace bench
