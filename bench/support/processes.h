// Starting the servers and tools, and what /proc tells about them.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// Starts a program; the extra variables replace inherited ones of the same name. Its standard output and
// error go to outputFile when one is given.
pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &extraEnv = {},
            const std::string &outputFile = {});
// Its exit code, -1 when a signal ended it.
int waitFor(pid_t pid);
void stop(pid_t pid);
// Runs a command to its end; throws unless it succeeds.
void run(const std::vector<std::string> &args);

long residentKiB(pid_t pid);
long peakResidentKiB(pid_t pid);
// User and system CPU time so far.
double cpuSeconds(pid_t pid);
// What each thread has done so far, by thread id, with the thread's name.
struct ThreadWork {
    std::string name;
    double cpuSeconds = 0;
    long long storageBytesWritten = 0;
};
std::map<pid_t, ThreadWork> threadWork(pid_t pid);
// The processes whose parent is pid (nginx's workers).
std::vector<pid_t> childrenOf(pid_t pid);

}  // namespace bench
