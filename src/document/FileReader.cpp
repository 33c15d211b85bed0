#include "document/FileReader.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace document {

namespace {
ReadResult failed(int error, const char *step)
{
    ReadResult r;
    r.error = error;
    r.reason = QString::fromLatin1("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(error)));
    return r;
}
}  // namespace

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
    size_t got = 0;
    while (got < expected) {
        const ssize_t n = ::read(fd, out.data() + start + got, expected - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;  // the file shrank while it was read
        got += size_t(n);
    }
    out.resize(start + got);
    // The file may have grown while it was read: take the rest too, within the bound.
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        if (out.size() - start + size_t(n) > maxBytes)
            return EFBIG;
        out.append(chunk, size_t(n));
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
    try {
        if (const int err = readToEnd(fd, r.bytes, size_t(st.st_size), maxBytes))
            return failed(err, err == EFBIG ? "too large" : "read");
    } catch (const std::bad_alloc &) {
        return failed(ENOMEM, "memory");
    }
    r.ok = true;
    return r;
}

}  // namespace document
