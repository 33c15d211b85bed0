#include "document/SafeWriter.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace document {

namespace {

using Method = WriteResult::Method;

// Linux caps one write() at a little under 2 GiB; stay well below.
constexpr size_t MaxChunk = size_t(1) << 30;
constexpr int MaxLinkHops = 40;

QString errnoName(int err)
{
    if (const char *name = strerrorname_np(err))
        return QString::fromLatin1(name);
    return QString::number(err);
}

WriteResult failure(Method method, const char *step, int err, const QString &note = {})
{
    WriteResult r;
    r.method = method;
    r.error = err;
    r.reason = QString::fromLatin1(step) + QStringLiteral(": ") + errnoName(err) + note;
    return r;
}

WriteResult success(Method method)
{
    WriteResult r;
    r.ok = true;
    r.method = method;
    return r;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes and reports close()'s own verdict, which carries late write errors
    // on some file systems. EINTR still releases the descriptor on Linux, and the
    // data was fsync'ed before, so it counts as closed.
    int close()
    {
        const int fd = m_fd;
        m_fd = -1;
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
            return errno;
        return 0;
    }

private:
    int m_fd;
};

int writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size < MaxChunk ? size : MaxChunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)  // never for a regular file; do not spin on it
            return EIO;
        data += n;
        size -= size_t(n);
    }
    return 0;
}

int readAll(int fd, std::string &out)
{
    out.clear();
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        out.reserve(size_t(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        out.append(buffer, size_t(n));
    }
}

int syncFile(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int truncateTo(int fd, size_t size)
{
    while (::ftruncate(fd, off_t(size)) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

mode_t currentUmask()
{
    // /proc avoids the set-and-restore dance of umask(), which other threads could see.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

std::string parentOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links until the path names something that is not a link (or
// nothing at all: a dangling link's target is where the new file goes).
int resolveLinks(std::string &path)
{
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        std::vector<char> buffer(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n;
        for (;;) {
            n = ::readlink(path.c_str(), buffer.data(), buffer.size());
            if (n < 0)
                return errno;
            if (size_t(n) < buffer.size())
                break;
            buffer.resize(buffer.size() * 2);  // the link changed under us; read again
        }
        const std::string link(buffer.data(), size_t(n));
        if (link.empty())
            return ENOENT;
        path = link.front() == '/' ? link : parentOf(path) + '/' + link;
    }
    return ELOOP;
}

std::string temporaryName(const std::string &base)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Keep the name under NAME_MAX even for a 255-byte base name.
    std::string name = '.' + base.substr(0, 200) + '.';
    QRandomGenerator *random = QRandomGenerator::global();
    for (int i = 0; i < 8; ++i)
        name += alphabet[random->bounded(int(sizeof alphabet - 1))];
    return name + ".tmp";
}

// Copies every extended attribute of the file at source (ACLs and security
// labels included) to fd. Returns 0 or the errno of the first failure.
int copyAttributes(const std::string &source, int fd)
{
    std::vector<char> names;
    for (;;) {
        const ssize_t size = ::llistxattr(source.c_str(), nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP ? 0 : errno;
        if (size == 0)
            return 0;
        names.resize(size_t(size));
        const ssize_t got = ::llistxattr(source.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(size_t(got));
            break;
        }
        if (errno != ERANGE)
            return errno;
    }
    std::vector<char> value;
    for (size_t at = 0; at < names.size();) {
        const char *name = names.data() + at;
        at += std::strlen(name) + 1;
        ssize_t got;
        for (;;) {
            const ssize_t size = ::lgetxattr(source.c_str(), name, nullptr, 0);
            if (size < 0)
                return errno;
            value.resize(size_t(size));
            got = ::lgetxattr(source.c_str(), name, value.data(), value.size());
            if (got >= 0 || errno != ERANGE)
                break;
        }
        if (got < 0)
            return errno;
        if (::fsetxattr(fd, name, value.data(), size_t(got), 0) != 0)
            return errno;
    }
    return 0;
}

struct Attempt {
    WriteResult result;
    bool useInPlace = false;  // the replace path would change the file's identity
};

Attempt replaceFile(const std::string &target, const struct stat *old, const Content &content)
{
    const std::string folder = parentOf(target);
    const std::string base = nameOf(target);

    bool canSyncFolder = true;
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid() && errno == EACCES) {
        // A folder we may write into but not list: O_PATH still serves openat and
        // renameat, though it cannot be fsync'ed.
        dir.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        canSyncFolder = false;
    }
    if (!dir.valid())
        return {failure(Method::Replace, "open folder", errno)};

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = temporaryName(base);
        fd = ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || (errno != EEXIST && errno != EINTR))
            break;
    }
    if (fd < 0) {
        const int err = errno;
        const bool folderRefuses = err == EACCES || err == EPERM;
        return {failure(Method::Replace, "create temp", err), old && folderRefuses};
    }
    FileDescriptor file(fd);
    const auto abandon = [&](const char *step, int err, bool useInPlace = false) {
        file.close();
        ::unlinkat(dir.get(), temp.c_str(), 0);
        return Attempt{failure(Method::Replace, step, err), useInPlace};
    };

    if (int err = content([&](std::string_view piece) { return writeAll(file.get(), piece.data(), piece.size()); }))
        return abandon("write temp", err);

    if (old) {
        struct stat now;
        if (::fstat(file.get(), &now) != 0)
            return abandon("fstat temp", errno);
        // chown clears setuid/setgid, so it goes before chmod; ACLs go last since
        // setting the access ACL also sets the group bits of the mode.
        if ((now.st_uid != old->st_uid || now.st_gid != old->st_gid)
            && ::fchown(file.get(), old->st_uid, old->st_gid) != 0)
            return abandon("fchown temp", errno, true);
        if (::fchmod(file.get(), old->st_mode & 07777) != 0)
            return abandon("fchmod temp", errno, true);
        if (int err = copyAttributes(target, file.get()))
            return abandon("copy xattrs", err, true);
        // Without CAP_FSETID the kernel drops setgid silently when we are not in
        // the file's group; only the result tells.
        if (::fstat(file.get(), &now) != 0)
            return abandon("fstat temp", errno);
        if (now.st_uid != old->st_uid || now.st_gid != old->st_gid
            || (now.st_mode & 07777) != (old->st_mode & 07777))
            return abandon("keep owner and mode", EPERM, true);
    } else if (::fchmod(file.get(), 0666 & ~currentUmask()) != 0) {
        return abandon("fchmod temp", errno);
    }

    if (int err = syncFile(file.get()))
        return abandon("fsync temp", err);
    if (int err = file.close())
        return abandon("close temp", err);
    if (::renameat(dir.get(), temp.c_str(), dir.get(), base.c_str()) != 0) {
        const int err = errno;
        return abandon("rename", err, old && err == EBUSY);
    }
    if (canSyncFolder && ::fsync(dir.get()) != 0 && errno != EINVAL)
        return {failure(Method::Replace, "fsync folder", errno, QStringLiteral(" (new file in place)"))};
    return {success(Method::Replace)};
}

WriteResult overwriteInPlace(const std::string &target, const struct stat &before, const Content &content)
{
    FileDescriptor file(::open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!file.valid())
        return failure(Method::InPlace, "open", errno);
    struct stat st;
    if (::fstat(file.get(), &st) != 0)
        return failure(Method::InPlace, "fstat", errno);
    if (!S_ISREG(st.st_mode) || st.st_dev != before.st_dev || st.st_ino != before.st_ino)
        return failure(Method::InPlace, "file changed before writing", ESTALE);

    std::string old;
    if (int err = readAll(file.get(), old))
        return failure(Method::InPlace, "read old", err);

    const mode_t mode = st.st_mode & 07777;
    const auto putBackMode = [&] {
        struct stat now;
        if (::fstat(file.get(), &now) == 0 && (now.st_mode & 07777) != mode)
            ::fchmod(file.get(), mode);  // best effort: only the owner or root may
    };
    const auto writeFromStart = [&](const Content &data) {
        if (::lseek(file.get(), 0, SEEK_SET) != 0)
            return errno;
        size_t written = 0;
        if (int err = data([&](std::string_view piece) {
                written += piece.size();
                return writeAll(file.get(), piece.data(), piece.size());
            }))
            return err;
        if (int err = truncateTo(file.get(), written))
            return err;
        putBackMode();
        return syncFile(file.get());
    };

    if (int err = writeFromStart(content)) {
        QString note;
        if (int again = writeFromStart([&old](const PieceWriter &write) { return write(old); }))
            note = QStringLiteral(" (restoring old bytes failed: ") + errnoName(again) + ')';
        return failure(Method::InPlace, "overwrite", err, note);
    }
    if (int err = file.close())
        return failure(Method::InPlace, "close", err, QStringLiteral(" (new bytes written)"));
    return success(Method::InPlace);
}

}  // namespace

WriteResult writeFileSafely(const QString &path, std::string_view bytes)
{
    return writeFileSafely(path, [bytes](const PieceWriter &write) { return write(bytes); });
}

WriteResult writeFileSafely(const QString &path, const Content &content)
{
    if (path.isEmpty())
        return failure(Method::None, "path", ENOENT);
    std::string target = QFile::encodeName(path).toStdString();
    if (int err = resolveLinks(target))
        return failure(Method::None, "resolve links", err);
    const std::string base = nameOf(target);
    if (base.empty() || base == "." || base == "..")
        return failure(Method::None, "target", EISDIR);

    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return failure(Method::None, "stat", errno);
    if (exists) {
        // Never open these: a FIFO would block, a device would take the bytes.
        if (S_ISDIR(st.st_mode))
            return failure(Method::None, "target is a folder", EISDIR);
        if (!S_ISREG(st.st_mode))
            return failure(Method::None, "target is not a regular file", EINVAL);
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            return failure(Method::None, "file not writable", errno);
        if (st.st_nlink > 1)
            return overwriteInPlace(target, st, content);
    }

    Attempt attempt = replaceFile(target, exists ? &st : nullptr, content);
    if (attempt.useInPlace)
        return overwriteInPlace(target, st, content);
    return attempt.result;
}

const char *methodName(WriteResult::Method method)
{
    switch (method) {
    case Method::None: return "none";
    case Method::Replace: return "replace";
    case Method::InPlace: return "inplace";
    }
    return "none";
}

}  // namespace document
