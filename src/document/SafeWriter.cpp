#include "document/SafeWriter.h"

#include "document/FileReader.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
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

// Fills a new file. Once a file reaches 8 MB, its bytes from the next block boundary on are
// written around the page cache (O_DIRECT) through an aligned staging buffer: filling fresh page
// cache costs several times what the write itself does, and it would only hold a second copy of
// the document. Below that the bytes go straight through, as do all of them where the file system
// refuses direct writes or the staging buffer cannot be had, and every byte from a direct write
// that fails with EINVAL or comes back short on. The last partial block is written ordinarily.
// The bytes in the file are the same either way.
class NewFileWriter {
public:
    explicit NewFileWriter(int fd) : m_fd(fd) {}
    ~NewFileWriter() { std::free(m_stage); }
    NewFileWriter(const NewFileWriter &) = delete;
    NewFileWriter &operator=(const NewFileWriter &) = delete;

    int write(std::string_view piece)
    {
        if (!m_stage && !m_ordinary) {
            if (m_written + piece.size() < Stage) {
                m_written += piece.size();
                return writeAll(m_fd, piece.data(), piece.size());
            }
            // Direct writes need a file offset on a block boundary.
            const size_t straight = std::min(piece.size(), (Align - m_written % Align) % Align);
            if (int err = writeAll(m_fd, piece.data(), straight))
                return err;
            piece.remove_prefix(straight);
            m_stage = static_cast<char *>(std::aligned_alloc(Align, Stage));
            m_ordinary = !m_stage;
        }
        while (!m_ordinary && !piece.empty()) {
            const size_t n = std::min(piece.size(), Stage - m_staged);
            std::memcpy(m_stage + m_staged, piece.data(), n);
            m_staged += n;
            piece.remove_prefix(n);
            if (m_staged == Stage) {
                if (!m_direct)
                    startDirect();
                if (int err = writeStaged(Stage))
                    return err;
            }
        }
        return writeAll(m_fd, piece.data(), piece.size());
    }

    // Writes what is still staged. The file's descriptor is left without O_DIRECT.
    int finish()
    {
        if (!m_stage)
            return 0;
        if (m_direct) {
            if (int err = writeStaged(m_staged & ~(Align - 1)))
                return err;
            if (m_direct) {
                if (int err = stopDirect())
                    return err;
            }
        }
        return writeStaged(m_staged);
    }

private:
    static constexpr size_t Align = 4096;  // the largest logical block size of common devices
    static constexpr size_t Stage = size_t(8) << 20;

    void startDirect()
    {
        m_flags = ::fcntl(m_fd, F_GETFL);
        m_direct = m_flags >= 0 && ::fcntl(m_fd, F_SETFL, m_flags | O_DIRECT) == 0;
        m_ordinary = !m_direct;
    }

    int stopDirect()
    {
        m_direct = false;
        m_ordinary = true;
        return ::fcntl(m_fd, F_SETFL, m_flags) == 0 ? 0 : errno;
    }

    // Writes the first n staged bytes (whole blocks while direct) and keeps the rest staged.
    int writeStaged(size_t n)
    {
        const char *data = m_stage;
        size_t left = n;
        while (m_direct && left > 0) {
            const ssize_t done = ::write(m_fd, data, left);
            if (done < 0 && errno == EINTR)
                continue;
            if (done < 0 && errno != EINVAL)
                return errno;
            if (done >= 0 && size_t(done) == left) {
                left = 0;
                break;
            }
            // Refused (an alignment this device does not take) or short: the rest ordinarily.
            if (done > 0) {
                data += done;
                left -= size_t(done);
            }
            if (int err = stopDirect())
                return err;
        }
        if (int err = writeAll(m_fd, data, left))
            return err;
        std::memmove(m_stage, m_stage + n, m_staged - n);
        m_staged -= n;
        return 0;
    }

    int m_fd;
    int m_flags = -1;
    bool m_direct = false;
    bool m_ordinary = false;  // no staging buffer, or direct writes given up: straight through
    size_t m_written = 0;     // what went straight through before staging began
    char *m_stage = nullptr;
    size_t m_staged = 0;
};

int readAll(int fd, std::string &out)
{
    out.clear();
    struct stat st;
    const size_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? size_t(st.st_size) : 0;
    return readToEnd(fd, out, size, SIZE_MAX);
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

// Our temporary names: '.', the target's name (at most 200 bytes of it, to stay under NAME_MAX),
// '.', eight ASCII letters or digits, ".tmp".
constexpr size_t TempBaseMax = 200;
constexpr size_t TempRandomLength = 8;
constexpr char TempSuffix[] = ".tmp";

std::string temporaryPrefix(const std::string &base)
{
    return '.' + base.substr(0, TempBaseMax) + '.';
}

std::string temporaryName(const std::string &base)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = temporaryPrefix(base);
    QRandomGenerator *random = QRandomGenerator::global();
    for (size_t i = 0; i < TempRandomLength; ++i)
        name += alphabet[random->bounded(int(sizeof alphabet - 1))];
    return name + TempSuffix;
}

bool isTemporaryNameOf(std::string_view name, const std::string &base)
{
    const std::string prefix = temporaryPrefix(base);
    const std::string_view suffix = TempSuffix;
    if (name.size() != prefix.size() + TempRandomLength + suffix.size() || !name.starts_with(prefix)
        || !name.ends_with(suffix))
        return false;
    for (const char c : name.substr(prefix.size(), TempRandomLength)) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

bool earlier(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Removes what an earlier save of this target left behind when it was killed before its
// rename: files that carry our temporary name for it and are provably ours and stale (see the
// header). Best effort: any doubt or error keeps the file.
void removeStaleTemporaries(int dir, const std::string &base, const struct timespec &saveStart, uid_t targetOwner)
{
    std::vector<std::string> names;
    {
        const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listing < 0)
            return;  // a folder we may not list keeps what it holds
        DIR *stream = ::fdopendir(listing);
        if (!stream) {
            ::close(listing);
            return;
        }
        while (const dirent *entry = ::readdir(stream)) {
            if (isTemporaryNameOf(entry->d_name, base))
                names.emplace_back(entry->d_name);
        }
        ::closedir(stream);
    }
    const uid_t me = ::geteuid();
    // Root's saves give the temporary file the target's owner before its rename.
    const auto looksStale = [&](const struct stat &s) {
        return S_ISREG(s.st_mode) && s.st_nlink == 1 && (s.st_uid == me || (me == 0 && s.st_uid == targetOwner))
               && earlier(s.st_mtim, saveStart);
    };
    const auto sameFile = [](const struct stat &a, const struct stat &b) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    };
    for (const std::string &name : names) {
        struct stat seen;
        if (::fstatat(dir, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !looksStale(seen))
            continue;
        constexpr int Flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = ::openat(dir, name.c_str(), O_RDONLY | Flags);
        if (fd < 0 && errno == EACCES)  // a save of a write-only file leaves a write-only one
            fd = ::openat(dir, name.c_str(), O_WRONLY | Flags);
        FileDescriptor file(fd);
        struct stat opened;
        if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !sameFile(opened, seen) || !looksStale(opened))
            continue;
        // A running save holds this lock on its temporary file until its rename; a dead one
        // holds none. Where locks do not work nothing counts as stale.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        struct stat now;
        if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, seen))
            ::unlinkat(dir, name.c_str(), 0);
    }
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

// The temporary file: unnamed (O_TMPFILE) until it is complete, or named from the start where
// the file system or the kernel refuses an unnamed one.
enum class Temp { Unnamed, Named };

struct Attempt {
    WriteResult result;
    bool useInPlace = false;  // the replace path would change the file's identity
    bool useNamed = false;    // no unnamed file here: try again with a named one
};

// What O_TMPFILE answers where the file system (FAT, many FUSE and NFS mounts) or an old kernel
// has no unnamed files.
bool unnamedRefused(int err)
{
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOENT;
}

// What a link of the unnamed file answers where it cannot get a name this way: no /proc, and
// the caller lacks the privilege that AT_EMPTY_PATH needs on older kernels.
bool linkRefused(int err)
{
    return err == ENOENT || err == EPERM || err == EACCES || err == EOPNOTSUPP || err == EINVAL;
}

// Gives the unnamed file behind fd the name `name` in dir.
int linkUnnamed(int fd, int dir, const std::string &name)
{
    char proc[48];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT)
        return errno;
    if (::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    return errno;
}

// staleBefore: remove our stale temporary files of this target first (see the header).
Attempt replaceFile(const std::string &target, const struct stat *old, const Content &content, Temp kind,
                    const struct timespec *staleBefore)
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
    if (staleBefore)
        removeStaleTemporaries(dir.get(), base, *staleBefore, old ? old->st_uid : ::geteuid());

    std::string temp;  // the temporary file's name; empty while it has none
    FileDescriptor file;
    if (kind == Temp::Unnamed) {
        file.reset(::openat(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (!file.valid()) {
            const int err = errno;
            const bool folderRefuses = err == EACCES || err == EPERM;
            return {failure(Method::Replace, "create temp", err), old && folderRefuses, unnamedRefused(err)};
        }
    } else {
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
        file.reset(fd);
    }
    // Held on a second descriptor from here until after the rename, so that another save's
    // clean-up never takes this file for a dead one (closing `file` must not release it).
    FileDescriptor lock(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
    if (lock.valid())
        ::flock(lock.get(), LOCK_EX | LOCK_NB);  // a new file of ours: nobody else holds it
    const auto abandon = [&](const char *step, int err, bool useInPlace = false, bool useNamed = false) {
        file.close();
        if (!temp.empty())
            ::unlinkat(dir.get(), temp.c_str(), 0);
        return Attempt{failure(Method::Replace, step, err), useInPlace, useNamed};
    };

    {
        NewFileWriter writer(file.get());
        int err = content([&](std::string_view piece) { return writer.write(piece); });
        if (!err)
            err = writer.finish();
        if (err)
            return abandon("write temp", err);
    }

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
        if (now.st_uid != old->st_uid || now.st_gid != old->st_gid || (now.st_mode & 07777) != (old->st_mode & 07777))
            return abandon("keep owner and mode", EPERM, true);
    } else if (::fchmod(file.get(), 0666 & ~currentUmask()) != 0) {
        return abandon("fchmod temp", errno);
    }

    if (int err = syncFile(file.get()))
        return abandon("fsync temp", err);
    if (kind == Temp::Unnamed) {
        // The name exists only from here to the rename: a crash in between leaves it for the
        // next save's clean-up. A link cannot replace a name, hence the rename after it.
        int err = EEXIST;
        for (int attempt = 0; attempt < 100 && (err == EEXIST || err == EINTR); ++attempt) {
            const std::string name = temporaryName(base);
            err = linkUnnamed(file.get(), dir.get(), name);
            if (err == 0)
                temp = name;
        }
        if (err != 0)
            return abandon("link temp", err, false, linkRefused(err));
    }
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
    // What a stale temporary file must be older than.
    struct timespec saveStart;
    ::clock_gettime(CLOCK_REALTIME, &saveStart);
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

    Attempt attempt = replaceFile(target, exists ? &st : nullptr, content, Temp::Unnamed, &saveStart);
    if (attempt.useNamed)
        attempt = replaceFile(target, exists ? &st : nullptr, content, Temp::Named, nullptr);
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
