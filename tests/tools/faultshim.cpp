// Preloaded into a child process by the tests (LD_PRELOAD) to make one chosen file call fail,
// as a failing disk would, or take its time, as a slow one would.
//
//   NUKA_FAULT=CALL:SUFFIX:N:ERRNO[:+]   the N-th CALL on a path that ends with SUFFIX fails with
//                                        ERRNO; with ":+" that one and every later one
//   NUKA_FAULT_LOG=FILE                  each injected failure is appended there as a line
//   NUKA_SLOW=CALL:SUFFIX:MS             every CALL on a path that ends with SUFFIX first waits
//                                        MS milliseconds
//
// CALL is open (open, openat and their 64-bit names), read, write, fsync, fdatasync, ftruncate,
// close or rename (rename, renameat, renameat2). The path is the one passed in for open and
// rename (the old name), and the one the descriptor refers to for the others. A failed write
// writes nothing; a failed close still releases the descriptor, as Linux's close does.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string_view>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

namespace {

struct Fault {
    bool given = false;
    bool active = false;
    char call[16] = {};
    char suffix[256] = {};
    long nth = 0;
    int error = 0;
    bool everyLater = false;
};

int errnoNamed(std::string_view name)
{
    static const struct {
        const char *name;
        int value;
    } known[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EPERM", EPERM}, {"EXDEV", EXDEV},
                 {"EDQUOT", EDQUOT}, {"EROFS", EROFS},   {"EBUSY", EBUSY},   {"EINTR", EINTR}};
    for (const auto &k : known) {
        if (name == k.name)
            return k.value;
    }
    return 0;
}

Fault parse(const char *wanted)
{
    Fault f;
    if (!wanted)
        return f;
    char error[16] = {}, plus[4] = {};
    // call:suffix:nth:errno[:+]
    const int n = std::sscanf(wanted, "%15[^:]:%255[^:]:%ld:%15[^:]:%3s", f.call, f.suffix, &f.nth, error, plus);
    f.error = errnoNamed(error);
    f.everyLater = n == 5 && std::string_view(plus) == "+";
    f.given = true;
    f.active = n >= 4 && f.nth > 0 && f.error != 0;
    return f;
}

const Fault &fault()
{
    static const Fault f = parse(std::getenv("NUKA_FAULT"));
    // Told only once f exists: the message's own write comes back through this shim.
    static std::atomic<bool> told{false};
    if (f.given && !f.active && !told.exchange(true))
        std::fprintf(stderr, "faultshim: cannot read NUKA_FAULT=%s\n", std::getenv("NUKA_FAULT"));
    return f;
}

struct Slow {
    bool active = false;
    char call[16] = {};
    char suffix[256] = {};
    long ms = 0;
};

const Slow &slow()
{
    static const Slow s = [] {
        Slow parsed;
        if (const char *wanted = std::getenv("NUKA_SLOW"))
            parsed.active = std::sscanf(wanted, "%15[^:]:%255[^:]:%ld", parsed.call, parsed.suffix, &parsed.ms) == 3
                            && parsed.ms > 0;
        return parsed;
    }();
    return s;
}

std::atomic<long> g_seen{0};

template <typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool endsWith(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

void logInjected(const char *call, std::string_view path)
{
    const char *log = std::getenv("NUKA_FAULT_LOG");
    if (!log)
        return;
    auto realOpen = next<int (*)(const char *, int, ...)>("open");
    auto realWrite = next<ssize_t (*)(int, const void *, size_t)>("write");
    auto realClose = next<int (*)(int)>("close");
    const int fd = realOpen(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[600];
    const int n = std::snprintf(line, sizeof line, "injected %s %s %.*s\n", call, std::strerror(fault().error),
                                int(path.size()), path.data());
    if (n > 0)
        (void)realWrite(fd, line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
    realClose(fd);
}

void waitIfSlow(const char *call, std::string_view path)
{
    const Slow &s = slow();
    if (!s.active || std::strcmp(call, s.call) != 0 || !endsWith(path, s.suffix))
        return;
    const int saved = errno;
    timespec left{s.ms / 1000, (s.ms % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    errno = saved;
}

// Whether this call on this path is the one to fail; sets errno when it is.
bool failsNow(const char *call, std::string_view path)
{
    waitIfSlow(call, path);
    const Fault &f = fault();
    if (!f.active || std::strcmp(call, f.call) != 0 || !endsWith(path, f.suffix))
        return false;
    const long seen = ++g_seen;
    if (seen != f.nth && !(f.everyLater && seen > f.nth))
        return false;
    logInjected(call, path);
    errno = f.error;
    return true;
}

bool fdFailsNow(const char *call, int fd)
{
    const bool watched = (fault().active && std::strcmp(call, fault().call) == 0)
                         || (slow().active && std::strcmp(call, slow().call) == 0);
    if (!watched)
        return false;
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 && failsNow(call, std::string_view(target, size_t(n)));
}

mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

// open and open64 are openat from the current folder.
int checkedOpen(int dir, const char *path, int flags, mode_t mode)
{
    if (failsNow("open", path))
        return -1;
    return next<int (*)(int, const char *, int, ...)>("openat")(dir, path, flags, mode);
}

}  // namespace

extern "C" {

// The mode argument that open and openat take only with O_CREAT or O_TMPFILE.
#define NUKA_MODE(flags, mode)                                                                                         \
    mode_t mode = 0;                                                                                                   \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        mode = modeOf(flags, args);                                                                                    \
        va_end(args);                                                                                                  \
    }

int open(const char *path, int flags, ...)
{
    NUKA_MODE(flags, mode);
    return checkedOpen(AT_FDCWD, path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    NUKA_MODE(flags, mode);
    return checkedOpen(AT_FDCWD, path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...)
{
    NUKA_MODE(flags, mode);
    return checkedOpen(dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...)
{
    NUKA_MODE(flags, mode);
    return checkedOpen(dir, path, flags, mode);
}

ssize_t read(int fd, void *buffer, size_t n)
{
    if (fdFailsNow("read", fd))
        return -1;
    return next<ssize_t (*)(int, void *, size_t)>("read")(fd, buffer, n);
}

ssize_t write(int fd, const void *buffer, size_t n)
{
    if (fdFailsNow("write", fd))
        return -1;
    return next<ssize_t (*)(int, const void *, size_t)>("write")(fd, buffer, n);
}

int fsync(int fd)
{
    if (fdFailsNow("fsync", fd))
        return -1;
    return next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd)
{
    if (fdFailsNow("fdatasync", fd))
        return -1;
    return next<int (*)(int)>("fdatasync")(fd);
}

int ftruncate(int fd, off_t length)
{
    if (fdFailsNow("ftruncate", fd))
        return -1;
    return next<int (*)(int, off_t)>("ftruncate")(fd, length);
}

int ftruncate64(int fd, off_t length)
{
    if (fdFailsNow("ftruncate", fd))
        return -1;
    return next<int (*)(int, off_t)>("ftruncate64")(fd, length);
}

int close(int fd)
{
    const bool fails = fdFailsNow("close", fd);
    const int r = next<int (*)(int)>("close")(fd);
    if (fails) {
        errno = fault().error;
        return -1;
    }
    return r;
}

int rename(const char *from, const char *to)
{
    if (failsNow("rename", from))
        return -1;
    return next<int (*)(const char *, const char *)>("rename")(from, to);
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    if (failsNow("rename", from))
        return -1;
    return next<int (*)(int, const char *, int, const char *)>("renameat")(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags)
{
    if (failsNow("rename", from))
        return -1;
    return next<int (*)(int, const char *, int, const char *, unsigned)>("renameat2")(fromDir, from, toDir, to, flags);
}

}  // extern "C"
