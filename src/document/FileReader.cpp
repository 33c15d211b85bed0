#include "document/FileReader.h"

#include "platform/Parallel.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace document {

namespace {
ReadResult failed(int error, const char *step)
{
    ReadResult r;
    r.error = error;
    r.reason = QString::fromLatin1("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(error)));
    return r;
}

// Size and change times as fstat gave them; the kernel's change time is fine-grained once it has
// been looked at, so a change right after the first look still shows.
bool unchanged(const struct stat &a, const struct stat &b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
           && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}
}  // namespace

namespace {

// The mappings the fault handler knows: a fault inside one gets a page of zeros and marks it.
struct Mapped {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> damaged{false};
};
constexpr int kMappings = 8;
Mapped g_mapped[kMappings];
struct sigaction g_previous;
std::once_flag g_installed;

void onBusError(int, siginfo_t *info, void *)
{
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Mapped &m : g_mapped) {
        if (at >= m.begin.load() && at < m.end.load()) {
            const long page = ::sysconf(_SC_PAGESIZE);
            void *p = reinterpret_cast<void *>(at & ~std::uintptr_t(page - 1));
            if (::mmap(p, size_t(page), PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED) {
                m.damaged = true;
                return;
            }
        }
    }
    // Not ours: as it would have been without this handler.
    ::sigaction(SIGBUS, &g_previous, nullptr);
}

int registerMapping(const char *data, std::size_t size)
{
    std::call_once(g_installed, [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &g_previous);
    });
    for (int i = 0; i < kMappings; ++i) {
        std::uintptr_t none = 0;
        if (g_mapped[i].end.load() == 0
            && g_mapped[i].begin.compare_exchange_strong(none, reinterpret_cast<std::uintptr_t>(data))) {
            g_mapped[i].damaged = false;
            g_mapped[i].end = reinterpret_cast<std::uintptr_t>(data) + size;
            return i;
        }
    }
    return -1;
}

}  // namespace

MappedFile::MappedFile(MappedFile &&other) noexcept : m_data(other.m_data), m_size(other.m_size), m_slot(other.m_slot)
{
    other.m_data = nullptr;
    other.m_size = 0;
    other.m_slot = -1;
}

MappedFile::~MappedFile()
{
    if (!m_data)
        return;
    ::munmap(const_cast<char *>(m_data), m_size);
    if (m_slot >= 0) {
        g_mapped[m_slot].end = 0;
        g_mapped[m_slot].begin = 0;
    }
}

void MappedFile::release(std::size_t begin, std::size_t end) const
{
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t from = (begin + page - 1) / page * page;
    const std::size_t to = std::min(end, m_size) / page * page;
    if (to > from)
        ::madvise(const_cast<char *>(m_data) + from, to - from, MADV_DONTNEED);
}

bool MappedFile::damaged() const
{
    return m_slot < 0 || g_mapped[m_slot].damaged.load();
}

MapResult mapWholeFile(const QString &path, size_t maxBytes)
{
    MapResult r;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        r.error = errno;
        r.reason = QStringLiteral("open");
        return r;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > maxBytes) {
        // Refused as readWholeFile refuses it.
        r.error = errno ? errno : EINVAL;
        const ReadResult read = readWholeFile(path, maxBytes);
        r.error = read.ok ? 0 : read.error;
        r.reason = read.reason;
        return r;
    }
    if (st.st_size == 0)
        return r;
    void *p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED)
        return r;
    const int slot = registerMapping(static_cast<const char *>(p), size_t(st.st_size));
    r.file.emplace(MappedFile(static_cast<const char *>(p), size_t(st.st_size), slot));
    // A file that grew after fstat is read as it was then; one that shrinks shows as damaged.
    return r;
}

size_t largestReadableFile()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return size_t(1) << 30;
    return size_t(pages) * size_t(pageSize) / 4;
}

int readToEnd(int fd, std::string &out, size_t expected, size_t maxBytes)
{
    const size_t start = out.size();
    out.resize(start + expected);
    // The size the file had, read in ranges on the cores; each range from where it begins.
    constexpr size_t kRange = size_t(16) << 20;
    const size_t ranges = std::max<size_t>((expected + kRange - 1) / kRange, 1);
    std::vector<size_t> got(ranges, 0);
    std::vector<int> failed(ranges, 0);
    parallel::forEach(ranges, [&](size_t i) {
        const size_t from = i * kRange;
        const size_t length = std::min(kRange, expected - std::min(expected, from));
        while (got[i] < length) {
            const ssize_t n = ::pread(fd, out.data() + start + from + got[i], length - got[i], off_t(from + got[i]));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failed[i] = errno;
                return;
            }
            if (n == 0)
                return;  // the file shrank while it was read
            got[i] += size_t(n);
        }
    });
    // What was read without a gap: after a range that came back short, the file had ended.
    size_t total = 0;
    for (size_t i = 0; i < ranges; ++i) {
        if (failed[i])
            return failed[i];
        total += got[i];
        if (got[i] < std::min(kRange, expected - std::min(expected, i * kRange)))
            break;
    }
    out.resize(start + total);
    // The file may have grown while it was read: take the rest too, within the bound.
    char chunk[65536];
    for (off_t at = off_t(total);;) {
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        if (out.size() - start + size_t(n) > maxBytes)
            return EFBIG;
        out.append(chunk, size_t(n));
        at += n;
    }
}

ReadResult readWholeFile(const QString &path, size_t maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK so that a FIFO without a writer cannot hang the open.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failed(errno, "open");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return failed(errno, "fstat");
    if (!S_ISREG(st.st_mode))
        return failed(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "not a regular file");
    if (size_t(st.st_size) > maxBytes)
        return failed(EFBIG, "too large");

    ReadResult r;
    // A read racing another program's truncate may take in bytes the truncate zeroed: when the
    // file changed while it was read, it is read again once it has settled, a few times at most,
    // the last read kept as it is (a file written to without pause reads as it came).
    constexpr int kAttempts = 6;
    for (int attempt = 0;; ++attempt) {
        try {
            r.bytes.clear();
            if (const int err = readToEnd(fd, r.bytes, size_t(st.st_size), maxBytes))
                return failed(err, err == EFBIG ? "too large" : "read");
        } catch (const std::bad_alloc &) {
            return failed(ENOMEM, "memory");
        }
        struct stat after {};
        if (::fstat(fd, &after) != 0)
            return failed(errno, "fstat");
        if (unchanged(st, after) || attempt + 1 == kAttempts)
            break;
        ::usleep(useconds_t(1000) << attempt);
        if (::fstat(fd, &st) != 0)
            return failed(errno, "fstat");
        if (size_t(st.st_size) > maxBytes)
            return failed(EFBIG, "too large");
    }
    r.ok = true;
    return r;
}

}  // namespace document
