// Preloaded into a child process by the tests (LD_PRELOAD) to make chosen file calls fail,
// as a failing disk would, or take their time, as a slow one would.
//
//   NUKA_FAULT=CALL:SUFFIX:N:ERRNO[:+]   the N-th CALL on a path that ends with SUFFIX fails with
//                                        ERRNO; with ":+" that one and every later one. ERRNO SHORT
//                                        makes a write short instead: it writes the first half (in
//                                        whole 4 KB blocks where there are any) and returns that
//   NUKA_FAULT=FAULT,FAULT,...           several such faults, each counting its own calls
//   NUKA_FAULT_LOG=FILE                  each injected failure is appended there as a line
//   NUKA_SLOW=CALL:SUFFIX:MS             every CALL on a path that ends with SUFFIX first waits
//                                        MS milliseconds
//
// CALL is open (open, openat and their 64-bit names, without O_TMPFILE), tmpfile (the same with
// O_TMPFILE), read (read, pread and its 64-bit name), write, fsync, fdatasync, ftruncate, close,
// link (link, linkat), rename (rename, renameat, renameat2) or direct (an fcntl F_SETFL that turns
// O_DIRECT on). The path is the one passed in for open, the folder for tmpfile (a relative one
// joined to the folder it is relative to), the new name for link and the old name for rename, and
// the one the descriptor refers to for the others: an unnamed file from O_TMPFILE shows as
// "FOLDER/#INODE (deleted)", also once it has been linked. A failed write writes nothing; a
// failed close still releases the descriptor, as Linux's close does.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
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
    bool active = false;
    char call[16] = {};
    char suffix[256] = {};
    long nth = 0;
    int error = 0;
    bool everyLater = false;
    std::atomic<long> seen{0};
};

constexpr int MaxFaults = 4;
constexpr int ShortWrite = -1;  // not an errno: the write is cut short
struct Faults {
    bool given = false;
    bool readable = true;
    int count = 0;
    Fault list[MaxFaults];
};

int errnoNamed(std::string_view name)
{
    static const struct {
        const char *name;
        int value;
    } known[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC},         {"EACCES", EACCES},   {"EPERM", EPERM},
                 {"EXDEV", EXDEV},   {"EDQUOT", EDQUOT},         {"EROFS", EROFS},     {"EBUSY", EBUSY},
                 {"EINTR", EINTR},   {"EOPNOTSUPP", EOPNOTSUPP}, {"EISDIR", EISDIR},   {"EINVAL", EINVAL},
                 {"ENOENT", ENOENT}, {"EEXIST", EEXIST},         {"SHORT", ShortWrite}};
    for (const auto &k : known) {
        if (name == k.name)
            return k.value;
    }
    return 0;
}

// call:suffix:nth:errno[:+]
bool parseOne(const char *wanted, Fault &f)
{
    char error[16] = {}, plus[4] = {};
    const int n = std::sscanf(wanted, "%15[^:]:%255[^:]:%ld:%15[^:,]:%3[^,]", f.call, f.suffix, &f.nth, error, plus);
    f.error = errnoNamed(error);
    f.everyLater = n == 5 && std::string_view(plus) == "+";
    f.active = n >= 4 && f.nth > 0 && f.error != 0;
    return f.active;
}

void parse(const char *wanted, Faults &all)
{
    if (!wanted)
        return;
    all.given = true;
    for (const char *at = wanted; *at && all.count < MaxFaults;) {
        all.readable = parseOne(at, all.list[all.count++]) && all.readable;
        const char *comma = std::strchr(at, ',');
        if (!comma)
            break;
        at = comma + 1;
    }
}

Faults &faults()
{
    static Faults *all = [] {
        static Faults f;
        parse(std::getenv("NUKA_FAULT"), f);
        return &f;
    }();
    // Told only once the faults exist: the message's own write comes back through this shim.
    static std::atomic<bool> told{false};
    if (all->given && !all->readable && !told.exchange(true))
        std::fprintf(stderr, "faultshim: cannot read NUKA_FAULT=%s\n", std::getenv("NUKA_FAULT"));
    return *all;
}

bool anyFor(const char *call)
{
    const Faults &all = faults();
    for (int i = 0; i < all.count; ++i) {
        if (all.list[i].active && std::strcmp(call, all.list[i].call) == 0)
            return true;
    }
    return false;
}

template <typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool endsWith(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

void logInjected(const char *call, int error, std::string_view path)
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
    const int n = std::snprintf(line, sizeof line, "injected %s %s %.*s\n", call, std::strerror(error),
                                int(path.size()), path.data());
    if (n > 0)
        (void)realWrite(fd, line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
    realClose(fd);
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

// Whether this call on this path is one to fail; sets errno when it is.
bool failsNow(const char *call, std::string_view path)
{
    waitIfSlow(call, path);
    Faults &all = faults();
    for (int i = 0; i < all.count; ++i) {
        Fault &f = all.list[i];
        if (!f.active || std::strcmp(call, f.call) != 0 || !endsWith(path, f.suffix))
            continue;
        const long seen = ++f.seen;
        if (seen != f.nth && !(f.everyLater && seen > f.nth))
            continue;
        logInjected(call, f.error, path);
        errno = f.error;
        return true;
    }
    return false;
}

// The path a descriptor refers to, as /proc shows it; empty when there is none.
std::string_view pathOf(int fd, char *buffer, size_t size)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, buffer, size - 1);
    return n > 0 ? std::string_view(buffer, size_t(n)) : std::string_view();
}

bool fdFailsNow(const char *call, int fd)
{
    if (!anyFor(call) && !(slow().active && std::strcmp(call, slow().call) == 0))
        return false;
    char target[4096];
    const std::string_view path = pathOf(fd, target, sizeof target);
    return !path.empty() && failsNow(call, path);
}

bool isTmpfile(int flags)
{
    return (flags & O_TMPFILE) == O_TMPFILE;
}

mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || isTmpfile(flags) ? mode_t(va_arg(args, int)) : 0;
}

// The folder an O_TMPFILE open names: path, or path relative to dir.
bool tmpfileFailsNow(int dir, const char *path)
{
    if (!anyFor("tmpfile"))
        return false;
    if (path[0] == '/')
        return failsNow("tmpfile", path);
    char folder[4096];
    std::string_view base;
    if (dir == AT_FDCWD)
        base = getcwd(folder, sizeof folder) ? std::string_view(folder) : std::string_view();
    else
        base = pathOf(dir, folder, sizeof folder);
    char joined[8192];
    const bool here = std::strcmp(path, ".") == 0 || std::strcmp(path, "./") == 0;
    std::snprintf(joined, sizeof joined, here ? "%.*s" : "%.*s/%s", int(base.size()), base.data(), path);
    return failsNow("tmpfile", joined);
}

// open and open64 are openat from the current folder.
int checkedOpen(int dir, const char *path, int flags, mode_t mode)
{
    if (isTmpfile(flags) ? tmpfileFailsNow(dir, path) : failsNow("open", path))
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

ssize_t pread(int fd, void *buffer, size_t n, off_t at)
{
    if (fdFailsNow("read", fd))
        return -1;
    return next<ssize_t (*)(int, void *, size_t, off_t)>("pread")(fd, buffer, n, at);
}

ssize_t pread64(int fd, void *buffer, size_t n, off_t at)
{
    if (fdFailsNow("read", fd))
        return -1;
    return next<ssize_t (*)(int, void *, size_t, off_t)>("pread64")(fd, buffer, n, at);
}

ssize_t read(int fd, void *buffer, size_t n)
{
    if (fdFailsNow("read", fd))
        return -1;
    return next<ssize_t (*)(int, void *, size_t)>("read")(fd, buffer, n);
}

ssize_t write(int fd, const void *buffer, size_t n)
{
    const auto realWrite = next<ssize_t (*)(int, const void *, size_t)>("write");
    if (fdFailsNow("write", fd)) {
        if (errno != ShortWrite)
            return -1;
        // Whole blocks, so that a descriptor with O_DIRECT takes the shortened write too.
        const size_t half = n / 2 >= 4096 ? (n / 2) & ~size_t(4095) : n / 2;
        errno = 0;
        return realWrite(fd, buffer, half);
    }
    return realWrite(fd, buffer, n);
}

// glibc reads the third argument as a pointer whatever the command; so do these.
#define NUKA_FCNTL(name)                                                                                               \
    int name(int fd, int cmd, ...)                                                                                     \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, cmd);                                                                                           \
        void *arg = va_arg(args, void *);                                                                              \
        va_end(args);                                                                                                  \
        if (cmd == F_SETFL && (int(reinterpret_cast<intptr_t>(arg)) & O_DIRECT) && fdFailsNow("direct", fd))           \
            return -1;                                                                                                 \
        return next<int (*)(int, int, ...)>(#name)(fd, cmd, arg);                                                      \
    }
NUKA_FCNTL(fcntl)
NUKA_FCNTL(fcntl64)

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
    const int error = errno;
    const int r = next<int (*)(int)>("close")(fd);
    if (fails) {
        errno = error;
        return -1;
    }
    return r;
}

int link(const char *from, const char *to)
{
    if (failsNow("link", to))
        return -1;
    return next<int (*)(const char *, const char *)>("link")(from, to);
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    if (failsNow("link", to))
        return -1;
    return next<int (*)(int, const char *, int, const char *, int)>("linkat")(fromDir, from, toDir, to, flags);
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
