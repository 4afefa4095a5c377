#include "host/working_folder.h"

#include <climits>
#include <string>
#include <unistd.h>

namespace host {

void MakeExecutableFolderCurrent()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length >= ssize_t(sizeof path))
        return;
    const std::string executable(path, std::size_t(length));
    const auto slash = executable.rfind('/');
    if (slash == std::string::npos)
        return;
    const std::string folder = slash == 0 ? std::string("/") : executable.substr(0, slash);
    (void)chdir(folder.c_str());
}

}  // namespace host
