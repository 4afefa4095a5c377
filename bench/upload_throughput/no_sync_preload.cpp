// Loaded with LD_PRELOAD into our server for the benchmark's line without durability: every flush and
// write-out returns at once and O_DIRECT is dropped, so the server's writes stay in the page cache as nginx's do. Benchmark only.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>

namespace {

template <class Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

int withoutDirect(int flags) { return flags & ~(O_DIRECT | O_SYNC | O_DSYNC); }

bool takesMode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

// fcntl's argument is read as the widest type its callers pass.
template <class Real>
int forwardFcntl(Real real, int fd, int cmd, void *arg)
{
    if (cmd == F_SETFL)
        return real(fd, cmd, withoutDirect(int(reinterpret_cast<long>(arg))));
    return real(fd, cmd, arg);
}

}  // namespace

// open's third argument exists only when the flags create a file.
#define READ_MODE(flags, mode)                                                                                 \
    mode_t mode = 0;                                                                                           \
    if (takesMode(flags)) {                                                                                    \
        va_list args;                                                                                          \
        va_start(args, flags);                                                                                 \
        mode = va_arg(args, mode_t);                                                                           \
        va_end(args);                                                                                          \
    }

extern "C" {

int fsync(int) { return 0; }
int fdatasync(int) { return 0; }
int syncfs(int) { return 0; }
void sync() {}
int sync_file_range(int, off64_t, off64_t, unsigned int) { return 0; }
// Dropping clean pages starts the writeback of dirty ones first.
int posix_fadvise(int, off_t, off_t, int) { return 0; }
int posix_fadvise64(int, off64_t, off64_t, int) { return 0; }

int fcntl(int fd, int cmd, ...)
{
    va_list args;
    va_start(args, cmd);
    void *arg = va_arg(args, void *);
    va_end(args);
    static const auto real = next<int (*)(int, int, ...)>("fcntl");
    return forwardFcntl(real, fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...)
{
    va_list args;
    va_start(args, cmd);
    void *arg = va_arg(args, void *);
    va_end(args);
    static const auto real = next<int (*)(int, int, ...)>("fcntl64");
    return forwardFcntl(real, fd, cmd, arg);
}

int open(const char *path, int flags, ...)
{
    READ_MODE(flags, mode)
    static const auto real = next<int (*)(const char *, int, ...)>("open");
    return real(path, withoutDirect(flags), mode);
}

int open64(const char *path, int flags, ...)
{
    READ_MODE(flags, mode)
    static const auto real = next<int (*)(const char *, int, ...)>("open64");
    return real(path, withoutDirect(flags), mode);
}

int openat(int dir, const char *path, int flags, ...)
{
    READ_MODE(flags, mode)
    static const auto real = next<int (*)(int, const char *, int, ...)>("openat");
    return real(dir, path, withoutDirect(flags), mode);
}

int openat64(int dir, const char *path, int flags, ...)
{
    READ_MODE(flags, mode)
    static const auto real = next<int (*)(int, const char *, int, ...)>("openat64");
    return real(dir, path, withoutDirect(flags), mode);
}

}  // extern "C"
