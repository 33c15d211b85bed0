// Saving over real files in the situations that lose data on a naive save:
// permissions, links, full disks, immutable files, I/O errors injected by a
// preloaded shim, and a writer killed in the middle of a save.
#include "document/SafeWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <optional>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using document::writeFileSafely;
using document::WriteResult;

namespace {

constexpr uid_t Nobody = 65534;  // nobody:nogroup on Debian

bool isRoot()
{
    return ::geteuid() == 0;
}

QByteArray local(const QString &path)
{
    return QFile::encodeName(path);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeRaw(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
    f.close();
    QCOMPARE(::chmod(local(path), mode), 0);
}

void own(const QString &path, uid_t uid, gid_t gid)
{
    QVERIFY2(::lchown(local(path), uid, gid) == 0, qPrintable(path));
}

int run(const QString &program, const QStringList &args, QString *output = nullptr, int timeoutMs = 20000,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        if (output)
            *output = QStringLiteral("timed out");
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll()).trimmed();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// What a save must not change on failure (and mostly not on success either).
struct Snapshot {
    bool exists = false;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    nlink_t links = 0;
    ino_t inode = 0;
    QByteArray linkText;
    QByteArray bytes;

    static Snapshot of(const QString &path)
    {
        Snapshot s;
        struct stat st;
        if (::lstat(local(path), &st) != 0)
            return s;
        s.exists = true;
        s.mode = st.st_mode;
        s.uid = st.st_uid;
        s.gid = st.st_gid;
        s.links = st.st_nlink;
        s.inode = st.st_ino;
        if (S_ISLNK(st.st_mode))
            s.linkText = QFile::symLinkTarget(path).toLocal8Bit();
        else if (S_ISREG(st.st_mode))
            s.bytes = readAll(path);
        return s;
    }
    // Everything but the inode, which a replace changes by design.
    QString attributes() const
    {
        if (!exists)
            return QStringLiteral("missing");
        return QStringLiteral("mode=%1 uid=%2 gid=%3 links=%4 link=%5 size=%6")
            .arg(QString::number(mode, 8))
            .arg(uid)
            .arg(gid)
            .arg(links)
            .arg(QString::fromLocal8Bit(linkText))
            .arg(bytes.size());
    }
};

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Names that appeared in folder since before, other than the file being saved.
QStringList strays(const QString &folder, const QStringList &before, const QString &saved)
{
    QStringList out;
    for (const QString &name : entries(folder)) {
        if (!before.contains(name) && name != QFileInfo(saved).fileName())
            out << name;
    }
    return out;
}

mode_t processUmask()
{
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

struct UmaskGuard {
    explicit UmaskGuard(mode_t m) : old(::umask(m)) {}
    ~UmaskGuard() { ::umask(old); }
    mode_t old;
};

struct Cleanup {
    std::function<void()> f;
    ~Cleanup()
    {
        if (f)
            f();
    }
};

struct Outcome {
    bool ok = false;
    QString method;
    QString reason;
};

const QByteArray OldText = QByteArray("old line\n").repeated(400);   // 3600 bytes
const QByteArray NewText = QByteArray("new text!\n").repeated(800);  // 8000 bytes

// Numbered lines, so that a block written twice, dropped or put in the wrong place shows.
QByteArray numberedText(qsizetype size)
{
    QByteArray text;
    text.reserve(size + 16);
    for (qint64 line = 0; text.size() < size; ++line)
        text += QByteArray::number(line).rightJustified(9, '0') + '\n';
    text.truncate(size);
    return text;
}

// Two stages of direct writes, whole blocks, and a partial block at the end.
const QByteArray &largeText()
{
    static const QByteArray text = numberedText((qsizetype(16) << 20) + 3 * 4096 + 1234);
    return text;
}

// One situation for a save: what to save to, what must survive, how to undo the
// cause for the retry.
struct Scene {
    QString path;                     // given to the writer
    QString watched;                  // the file (or link) that must be unchanged after a failure
    QString folder;                   // must hold no temporary file afterwards
    QString written;                  // where the new bytes must land; defaults to watched
    std::function<void()> fix;        // removes the cause of a failure (none: no retry)
    std::function<void()> undo;       // unmount, chattr -i, ...
    std::function<void()> alsoCheck;  // case-specific checks after a success
    mode_t modeMayLose = 0;           // bits that the kernel drops whatever the writer does
    bool isolated = false;            // save in a child process: a blocking open must not hang the test
};

enum class Expect { Fail, Replace, InPlace };

struct Env {
    QString root;  // reachable by everyone
    bool asUser = false;
    QString dir(const QString &name) const
    {
        const QString p = root + '/' + name;
        QDir().mkpath(p);
        if (asUser && isRoot())
            ::chown(local(p), Nobody, Nobody);
        return p;
    }
    // A file owned by the user the save runs as.
    QString file(const QString &path, const QByteArray &bytes, mode_t mode) const
    {
        writeRaw(path, bytes, mode);
        if (asUser && isRoot())
            own(path, Nobody, Nobody);
        ::chmod(local(path), mode);  // chown cleared setgid
        return path;
    }
};

struct Case {
    const char *name;
    Expect expect;
    bool asUser;        // run the save as an ordinary user (nobody via setpriv when we are root)
    bool needsRoot;     // mount, mknod, chattr, files of other owners
    const char *error;  // the errno name a failure must report
    std::function<Scene(const Env &)> setup;
};

void makeLink(const char *linkText, const QString &link)
{
    QVERIFY2(::symlink(linkText, local(link)) == 0, qPrintable(link));
}

bool chattr(const QString &flags, const QString &path)
{
    return run(QStringLiteral("chattr"), {flags, path}) == 0;
}

const std::vector<Case> &cases()
{
    static const std::vector<Case> table = {
        {"overwrite keeps owner, 02640 and xattr", Expect::Replace, false, false, "",
         [](const Env &env) {
             const QString d = env.dir("d");
             const QString f = env.file(d + "/a.txt", OldText, 02640);
             if (isRoot()) {  // the new file must get back someone else's owner
                 own(f, Nobody, Nobody);
                 ::chmod(local(f), 02640);
             }
             const bool tagged = ::setxattr(local(f), "user.origin", "scan", 4, 0) == 0;
             return Scene{f, f, d, {}, {}, {}, [f, tagged] {
                              QCOMPARE(Snapshot::of(f).mode & 07777, mode_t(02640));
                              if (!tagged)
                                  return;
                              char value[16] = {};
                              QCOMPARE(::getxattr(local(f), "user.origin", value, sizeof value), ssize_t(4));
                              QCOMPARE(QByteArray(value), QByteArray("scan"));
                          }};
         }},
        {"overwrite as ordinary user keeps 02640", Expect::Replace, true, false, "",
         [](const Env &env) {
             const QString d = env.dir("d");
             const QString f = env.file(d + "/a.txt", OldText, 02640);
             return Scene{f, f, d, {}, {}, {}, [f] { QCOMPARE(Snapshot::of(f).mode & 07777, mode_t(02640)); }};
         }},
        {"root saving a 0444 file keeps 0444", Expect::Replace, false, true, "",
         [](const Env &env) {
             const QString d = env.dir("d");
             const QString f = env.file(d + "/a.txt", OldText, 0444);
             return Scene{f, f, d};
         }},
        {"new file gets 0666 minus umask", Expect::Replace, false, false, "",
         [](const Env &env) {
             const QString d = env.dir("d");
             return Scene{d + "/new.txt", d + "/new.txt", d};
         }},
        {"long file name", Expect::Replace, false, false, "",
         [](const Env &env) {
             const QString d = env.dir("d");
             const QString f = env.file(d + '/' + QString(251, 'n') + ".txt", OldText, 0644);
             return Scene{f, f, d};
         }},
        {"symlink chain: target written, links kept", Expect::Replace, false, false, "",
         [](const Env &env) {
             const QString d = env.dir("d");
             const QString real = env.dir("real");
             const QString f = env.file(real + "/a.txt", OldText, 0600);
             const QString abs = d + "/abs";
             const QString rel = d + "/rel";
             QFile::link(f, abs);   // absolute link to the file
             makeLink("abs", rel);  // relative link to the link
             const Snapshot absBefore = Snapshot::of(abs), relBefore = Snapshot::of(rel);
             return Scene{rel, f, real, {}, {}, {}, [=] {
                              QCOMPARE(Snapshot::of(abs).attributes(), absBefore.attributes());
                              QCOMPARE(Snapshot::of(rel).attributes(), relBefore.attributes());
                              QVERIFY(strays(d, {"abs", "rel"}, rel).isEmpty());
                          }};
         }},
        {"dangling link creates its target", Expect::Replace, false, false, "",
         [](const Env &env) {
             const QString d = env.dir("d");
             makeLink("made.txt", d + "/link");
             return Scene{
                 d + "/link", d + "/made.txt", d, {}, {}, {}, [d] {
                              QVERIFY(QFileInfo(d + "/link").isSymLink()); }};
         }},
        {"hard link: both names see the new text", Expect::InPlace, false, false, "",
         [](const Env &env) {
             const QString d = env.dir("d");
             const QString f = env.file(d + "/a.txt", OldText, 0640);
             if (::link(local(f), local(d + "/b.txt")) != 0)
                 return Scene{};
             return Scene{f, f, d, {}, {}, {}, [d] { QCOMPARE(readAll(d + "/b.txt"), NewText); }};
         }},
        {"folder without write permission, writable file", Expect::InPlace, true, false, "",
         [](const Env &env) {
             const QString d = env.dir("d");
             const QString f = env.file(d + "/a.txt", OldText, 0640);
             ::chmod(local(d), 0555);
             return Scene{f, f, d, {}, {}, [d] { ::chmod(local(d), 0755); }};
         }},
        {"file of another owner in our folder", Expect::InPlace, true, true, "",
         [](const Env &env) {
             // root:nogroup 0664: nobody may write it but cannot give a new file root's owner.
             const QString d = env.dir("d");
             const QString f = d + "/a.txt";
             writeRaw(f, OldText, 0664);
             own(f, 0, Nobody);
             ::chmod(local(f), 0664);
             return Scene{f, f, d};
         }},
        {"setgid folder of a group we are not in", Expect::InPlace, true, true, "",
         [](const Env &env) {
             // A new file here gets root's group by inheritance, but nobody's chmod
             // silently drops setgid on it: only checking the result shows that.
             // Kernels since 6.2 also drop that setgid on any write by a non-member,
             // so the bit may go on the in-place path too.
             const QString d = env.dir("d");
             ::chown(local(d), Nobody, 0);
             ::chmod(local(d), 02777);
             const QString f = d + "/a.txt";
             writeRaw(f, OldText, 0660);
             own(f, Nobody, 0);
             ::chmod(local(f), 02660);
             Scene scene{f, f, d};
             scene.modeMayLose = S_ISGID;
             return scene;
         }},
        {"immutable folder, writable file", Expect::InPlace, false, true, "",
         [](const Env &env) {
             const QString d = env.dir("d");
             const QString f = env.file(d + "/a.txt", OldText, 0640);
             if (!chattr("+i", d))
                 return Scene{};
             return Scene{f, f, d, {}, {}, [d] { chattr("-i", d); }};
         }},
        {"bind mount over the file", Expect::InPlace, false, true, "",
         [](const Env &env) {
             const QString d = env.dir("d");
             const QString f = env.file(d + "/a.txt", OldText, 0640);
             const QString other = env.file(env.dir("o") + "/other.txt", OldText, 0640);
             if (run("mount", {"--bind", other, f}) != 0)
                 return Scene{};
             return Scene{f, f, d, {}, {}, [f] { run("umount", {f}); }, [other] {
                              QCOMPARE(readAll(other), NewText); }};
         }},

        {"read-only file as ordinary user", Expect::Fail, true, false, "EACCES",
         [](const Env &env) {
             const QString d = env.dir("d");
             const QString f = env.file(d + "/a.txt", OldText, 0444);
             return Scene{f, f, d, {}, [f] { ::chmod(local(f), 0644); }};
         }},
        {"vanished folder", Expect::Fail, false, false, "ENOENT",
         [](const Env &env) {
             const QString d = env.dir("d");
             const QString gone = d + "/gone";
             return Scene{gone + "/a.txt", gone + "/a.txt", d, {}, [gone] { QDir().mkpath(gone); }};
         }},
        {"dangling link into a missing folder", Expect::Fail, false, false, "ENOENT",
         [](const Env &env) {
             const QString d = env.dir("d");
             makeLink("sub/made.txt", d + "/link");
             return Scene{d + "/link", d + "/link", d, d + "/sub/made.txt", [d] { QDir().mkpath(d + "/sub"); }};
         }},
        {"symlink loop", Expect::Fail, false, false, "ELOOP",
         [](const Env &env) {
             const QString d = env.dir("d");
             makeLink("b", d + "/a");
             makeLink("a", d + "/b");
             return Scene{d + "/a", d + "/a", d, d + "/b", [d] { QFile::remove(d + "/b"); }};
         }},
        {"target is a folder", Expect::Fail, false, false, "EISDIR",
         [](const Env &env) {
             const QString d = env.dir("d");
             const QString t = env.dir("d/t");
             return Scene{t, t, d, {}, [t] { QDir().rmdir(t); }};
         }},
        {"target is a FIFO", Expect::Fail, false, false, "EINVAL",
         [](const Env &env) {
             const QString d = env.dir("d");
             if (::mkfifo(local(d + "/fifo"), 0644) != 0)
                 return Scene{};
             Scene scene{d + "/fifo", d + "/fifo", d, {}, [d] { QFile::remove(d + "/fifo"); }};
             scene.isolated = true;
             return scene;
         }},
        {"link to a device", Expect::Fail, false, true, "EINVAL",
         [](const Env &env) {
             // A twin of /dev/null of our own: a faulty writer must not be able to
             // replace the system's.
             const QString d = env.dir("d");
             const QString node = d + "/null";
             if (::mknod(local(node), S_IFCHR | 0666, makedev(1, 3)) != 0)
                 return Scene{};
             QFile::link(node, d + "/dev");
             return Scene{d + "/dev", node, d};
         }},
        {"full disk (64 KiB tmpfs)", Expect::Fail, false, true, "ENOSPC",
         [](const Env &env) {
             const QString d = env.dir("d");
             if (run("mount", {"-t", "tmpfs", "-o", "size=64k,mode=0755", "tmpfs", d}) != 0)
                 return Scene{};
             const QString f = env.file(d + "/a.txt", OldText, 0640);
             // Leave one page free: the first write is short, the next one fails.
             QFile filler(d + "/filler");
             if (filler.open(QIODevice::WriteOnly)) {
                 const QByteArray block(4096, 'f');
                 while (filler.write(block) == block.size() && filler.flush()) {
                 }
                 filler.close();
                 filler.resize(qMax<qint64>(0, filler.size() - 4096));
             }
             return Scene{f, f, d, {}, [d] { QFile::remove(d + "/filler"); }, [d] { run("umount", {d}); }};
         }},
        {"immutable file", Expect::Fail, false, true, "EPERM",
         [](const Env &env) {
             const QString d = env.dir("d");
             const QString f = env.file(d + "/a.txt", OldText, 0640);
             if (!chattr("+i", f))
                 return Scene{};
             return Scene{f, f, d, {}, [f] { chattr("-i", f); }, [f] { chattr("-i", f); }};
         }},
        {"append-only file (rename refused after the write)", Expect::Fail, false, true, "EPERM",
         [](const Env &env) {
             const QString d = env.dir("d");
             const QString f = env.file(d + "/a.txt", OldText, 0640);
             if (!chattr("+a", f))
                 return Scene{};
             return Scene{f, f, d, {}, [f] { chattr("-a", f); }, [f] { chattr("-a", f); }};
         }},
        {"read-only mount", Expect::Fail, false, true, "EROFS",
         [](const Env &env) {
             const QString d = env.dir("d");
             const QString view = env.dir("view");
             env.file(d + "/a.txt", OldText, 0640);
             if (run("mount", {"--bind", d, view}) != 0)
                 return Scene{};
             if (run("mount", {"-o", "remount,bind,ro", view}) != 0) {
                 run("umount", {view});
                 return Scene{};
             }
             const QString f = view + "/a.txt";
             return Scene{f,
                          f,
                          view,
                          {},
                          [view] { run("mount", {"-o", "remount,bind,rw", view}); },
                          [view] { run("umount", {view}); }};
         }},
    };
    return table;
}

// ---- injected faults -------------------------------------------------------
//
// The driver runs with our preloaded shim, which fails the n-th call of one kind on a path with
// a given ending (see faultshim.cpp): "(deleted)" is the unnamed temporary file, ".tmp" the
// temporary file's name (the named one, or the unnamed one once linked), "/a.txt" the target
// (its in-place path), "/w" the folder.

// Where the file system refuses unnamed files, as tmpfs before 3.11, FAT or many FUSE mounts do.
#define NO_TMPFILE "tmpfile:/w:1:EOPNOTSUPP:+,"

enum class After {
    OldKept,        // failure reported, old file as it was
    NewInPlace,     // failure reported after the rename: the new file is there
    Replaced,       // saved by a rename all the same (another name, another kind of temporary file)
    SavedInPlace,   // the fault made the writer take the in-place path, which succeeded
    RestoreFailed,  // the in-place path could not put the old bytes back: reported
};

struct Injection {
    const char *name;
    bool hardLinked;     // a second name forces the in-place path
    const char *faults;  // NUKA_FAULT: each fault in it must be injected
    const char *reason;  // must appear in the reported reason
    After after;
    bool large = false;  // saves largeText(), which is written around the page cache
};

const std::vector<Injection> &injections()
{
    static const std::vector<Injection> table = {
        {"create temp EIO", false, "tmpfile:/w:1:EIO", "create temp: EIO", After::OldKept},
        {"create temp EACCES takes the in-place path", false, "tmpfile:/w:1:EACCES", "", After::SavedInPlace},
        {"write temp ENOSPC", false, "write:(deleted):1:ENOSPC", "write temp: ENOSPC", After::OldKept},
        {"fsync temp EIO", false, "fsync:(deleted):1:EIO", "fsync temp: EIO", After::OldKept},
        {"link temp EIO", false, "link:.tmp:1:EIO", "link temp: EIO", After::OldKept},
        {"link temp EEXIST: another name", false, "link:.tmp:1:EEXIST", "", After::Replaced},
        {"no way to link: a named temporary file", false, "link:.tmp:1:ENOENT:+", "", After::Replaced},
        {"close temp EIO (linked)", false, "close:(deleted):1:EIO", "close temp: EIO", After::OldKept},
        {"rename EXDEV (linked)", false, "rename:.tmp:1:EXDEV", "rename: EXDEV", After::OldKept},
        {"fsync folder EIO", false, "fsync:/w:1:EIO", "fsync folder: EIO", After::NewInPlace},

        {"no O_TMPFILE (EOPNOTSUPP): a named temporary file", false, "tmpfile:/w:1:EOPNOTSUPP", "", After::Replaced},
        {"no O_TMPFILE (EISDIR, old kernel): a named temporary file", false, "tmpfile:/w:1:EISDIR", "",
         After::Replaced},
        {"named: create temp EIO", false, NO_TMPFILE "open:.tmp:1:EIO", "create temp: EIO", After::OldKept},
        {"named: create temp EACCES takes the in-place path", false, NO_TMPFILE "open:.tmp:1:EACCES", "",
         After::SavedInPlace},
        {"named: write temp ENOSPC", false, NO_TMPFILE "write:.tmp:1:ENOSPC", "write temp: ENOSPC", After::OldKept},
        {"named: fsync temp EIO", false, NO_TMPFILE "fsync:.tmp:1:EIO", "fsync temp: EIO", After::OldKept},
        {"named: close temp EIO", false, NO_TMPFILE "close:.tmp:1:EIO", "close temp: EIO", After::OldKept},
        {"named: rename EXDEV", false, NO_TMPFILE "rename:.tmp:1:EXDEV", "rename: EXDEV", After::OldKept},

        {"in place: read old EIO", true, "read:/a.txt:1:EIO", "read old: EIO", After::OldKept},
        {"in place: write ENOSPC", true, "write:/a.txt:1:ENOSPC", "overwrite: ENOSPC", After::OldKept},
        {"in place: ftruncate EIO, old bytes put back", true, "ftruncate:/a.txt:1:EIO", "overwrite: EIO",
         After::OldKept},
        {"in place: fsync EIO, old bytes put back", true, "fsync:/a.txt:1:EIO", "overwrite: EIO", After::OldKept},
        {"in place: every ftruncate fails", true, "ftruncate:/a.txt:1:EIO:+", "restoring old bytes failed: EIO",
         After::RestoreFailed},

        {"large: direct writes refused", false, "direct:(deleted):1:EINVAL", "", After::Replaced, true},
        {"large: a direct write refused (EINVAL), the rest written ordinarily", false, "write:(deleted):2:EINVAL", "",
         After::Replaced, true},
        {"large: a short direct write, the rest written ordinarily", false, "write:(deleted):1:SHORT", "",
         After::Replaced, true},
        {"large: the last whole blocks' direct write short", false, "write:(deleted):3:SHORT", "", After::Replaced,
         true},
        {"large: write temp ENOSPC on a direct write", false, "write:(deleted):2:ENOSPC", "write temp: ENOSPC",
         After::OldKept, true},
        {"large: write temp EIO on the last partial block", false, "write:(deleted):4:EIO", "write temp: EIO",
         After::OldKept, true},
        {"large, named: a short direct write", false, NO_TMPFILE "write:.tmp:1:SHORT", "", After::Replaced, true},
    };
    return table;
}

// ---- what killed saves leave -----------------------------------------------

enum class Kind {
    File,          // a plain file of ours, an hour old
    Newer,         // an hour newer than the save
    Locked,        // held locked by a running save
    OtherOwner,    // owned by nobody while the target is root's
    TargetsOwner,  // owned by nobody, as is the target (root's saves give it the target's owner)
    SecondName,    // the name is a second link to a user's file
    Folder,
    SymbolicLink,  // to a user's file
};

struct Leftover {
    const char *name;
    const char *target;     // the file saved
    const char *candidate;  // a name in the folder
    Kind kind;
    bool removed;
    bool needsRoot;
};

const QString LongName = QString(251, 'n') + ".txt";

const std::vector<Leftover> &leftovers()
{
    static const QByteArray longTarget = LongName.toLatin1();
    static const QByteArray longTemp = ('.' + LongName.left(200) + ".Ab3dEf9h.tmp").toLatin1();
    static const std::vector<Leftover> table = {
        {"stale file of ours", "a.txt", ".a.txt.Ab3dEf9h.tmp", Kind::File, true, false},
        {"stale file of ours, long target name", longTarget.constData(), longTemp.constData(), Kind::File, true, false},
        {"newer than the save", "a.txt", ".a.txt.Ab3dEf9h.tmp", Kind::Newer, false, false},
        {"locked by a running save", "a.txt", ".a.txt.Ab3dEf9h.tmp", Kind::Locked, false, false},
        {"another owner's", "a.txt", ".a.txt.Ab3dEf9h.tmp", Kind::OtherOwner, false, true},
        {"the target's owner's, saved by root", "a.txt", ".a.txt.Ab3dEf9h.tmp", Kind::TargetsOwner, true, true},
        {"a second name of a user's file", "a.txt", ".a.txt.Ab3dEf9h.tmp", Kind::SecondName, false, false},
        {"a folder", "a.txt", ".a.txt.Ab3dEf9h.tmp", Kind::Folder, false, false},
        {"a symbolic link", "a.txt", ".a.txt.Ab3dEf9h.tmp", Kind::SymbolicLink, false, false},
        {"another file's", "a.txt", ".b.txt.Ab3dEf9h.tmp", Kind::File, false, false},
        {"seven random letters", "a.txt", ".a.txt.Ab3dEf9.tmp", Kind::File, false, false},
        {"not a letter or digit", "a.txt", ".a.txt.Ab3-Ef9h.tmp", Kind::File, false, false},
        {"another ending", "a.txt", ".a.txt.Ab3dEf9h.tmp~", Kind::File, false, false},
        {"no leading dot", "a.txt", "a.txt.Ab3dEf9h.tmp", Kind::File, false, false},
    };
    return table;
}

QString driverPath()
{
    return QStringLiteral(SAFEWRITE_DRIVER);
}

// The shim preloaded, failing the calls that `fault` names (see faultshim.cpp) and logging to `log`.
QProcessEnvironment faultEnvironment(const QString &fault, const QString &log)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", QStringLiteral(FAULT_SHIM));
    env.insert("NUKA_FAULT", fault);
    env.insert("NUKA_FAULT_LOG", log);
    // Under AddressSanitizer the shim comes before the sanitizer's runtime in the library list.
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ':') + "verify_asan_link_order=0");
    return env;
}

int runWithFault(const QStringList &args, const QString &fault, const QString &log, QString *out)
{
    return run(driverPath(), args, out, 20000, faultEnvironment(fault, log));
}

Outcome fromDriver(int code, const QString &out)
{
    Outcome o;
    const QStringList words = out.split(' ');
    o.ok = code == 0 && words.value(0) == "ok";
    o.method = words.value(1);
    o.reason = code < 0 ? out : words.mid(2).join(' ');
    if (!o.ok && o.reason.isEmpty())
        o.reason = out;
    return o;
}

Outcome inProcess(const QString &path, const QByteArray &bytes)
{
    const WriteResult r = writeFileSafely(path, std::string_view(bytes.constData(), size_t(bytes.size())));
    return {r.ok, QString::fromLatin1(document::methodName(r.method)), r.reason};
}

// How many of the first `length` bytes' pages of the file are in the page cache.
int cachedPages(const QString &path, qsizetype length)
{
    const int fd = ::open(local(path), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    void *map = ::mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return -1;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((size_t(length) + page - 1) / page);
    int cached = -1;
    if (::mincore(map, size_t(length), resident.data()) == 0)
        cached = int(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));
    ::munmap(map, size_t(length));
    return cached;
}

// Whether a direct write in this folder bypasses the page cache (tmpfs and some FUSE mounts
// take O_DIRECT and keep the pages all the same).
bool directWritesLeaveNoCache(const QString &folder)
{
    const QString probe = folder + "/direct.probe";
    const int fd = ::open(local(probe), O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    void *block = std::aligned_alloc(4096, 65536);
    std::memset(block, 'p', 65536);
    const bool written = ::write(fd, block, 65536) == 65536;
    std::free(block);
    ::close(fd);
    const bool bypassed = written && cachedPages(probe, 65536) == 0;
    QFile::remove(probe);
    return bypassed;
}

}  // namespace

class SafeWriterTest : public QObject {
    Q_OBJECT

    QString m_sourceFile;  // NewText for the driver

    Outcome save(const QString &path, bool asUser, bool isolated)
    {
        if (asUser && isRoot()) {
            QString out;
            const int code = run("setpriv",
                                 {"--reuid=65534", "--regid=65534", "--clear-groups", driverPath(), path, m_sourceFile},
                                 &out, 10000);
            return fromDriver(code, out);
        }
        if (isolated) {
            QString out;
            const int code = run(driverPath(), {path, m_sourceFile}, &out, 10000);
            return fromDriver(code, out);
        }
        return inProcess(path, NewText);
    }

private slots:
    void situations_data()
    {
        // clang-format off
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < cases().size(); ++i)
            QTest::newRow(cases()[i].name) << int(i);
        // clang-format on
    }

    void situations()
    {
        QFETCH(int, index);
        const Case &c = cases()[size_t(index)];
        if (c.needsRoot && !isRoot())
            QSKIP(
                "not root: this case needs mount, mknod, chattr or a file of another owner; run the tests as root to cover it");
        if (c.asUser && isRoot() && run("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "true"}) != 0)
            QSKIP("setpriv cannot switch to nobody here");

        QTemporaryDir tmp(QDir::tempPath() + "/safewriter-XXXXXX");
        QVERIFY(tmp.isValid());
        ::chmod(local(tmp.path()), 0755);  // nobody must reach the fixture
        m_sourceFile = tmp.path() + "/source.bin";
        writeRaw(m_sourceFile, NewText, 0644);
        const Env env{tmp.path() + "/w", c.asUser};
        QDir().mkpath(env.root);
        ::chmod(local(env.root), 0755);
        UmaskGuard mask(027);

        const Scene scene = c.setup(env);
        if (QTest::currentTestFailed())
            return;
        Cleanup undo{scene.undo};
        if (scene.path.isEmpty())
            QSKIP("the file system or the kernel here refuses this set-up (chattr or mount failed)");
        const QString written = scene.written.isEmpty() ? scene.watched : scene.written;

        const Snapshot before = Snapshot::of(scene.watched);
        const QStringList listing = entries(scene.folder);
        const Outcome first = save(scene.path, c.asUser, scene.isolated);

        if (c.expect != Expect::Fail) {
            QVERIFY2(first.ok, qPrintable(first.reason));
            QCOMPARE(first.method, QString(c.expect == Expect::Replace ? "replace" : "inplace"));
            const Snapshot after = Snapshot::of(written);
            QVERIFY(after.bytes == NewText);
            if (before.exists) {
                Snapshot expected = before, got = after;
                expected.bytes = NewText;
                expected.mode &= ~scene.modeMayLose;
                got.mode &= ~scene.modeMayLose;
                QCOMPARE(got.attributes(), expected.attributes());
                if (c.expect == Expect::InPlace)
                    QCOMPARE(after.inode, before.inode);
            } else {
                QCOMPARE(after.mode & 07777, mode_t(0666 & ~processUmask()));
            }
            QCOMPARE(strays(scene.folder, listing, written), QStringList());
            if (scene.alsoCheck)
                scene.alsoCheck();
            return;
        }

        QVERIFY2(!first.ok, "the save reported success");
        QVERIFY2(first.reason.contains(c.error), qPrintable(first.reason));
        const Snapshot after = Snapshot::of(scene.watched);
        QCOMPARE(after.attributes(), before.attributes());
        QCOMPARE(after.inode, before.inode);
        QVERIFY(after.bytes == before.bytes);
        QCOMPARE(entries(scene.folder), listing);

        if (!scene.fix)
            return;
        scene.fix();
        const Snapshot fixed = Snapshot::of(written);
        const QStringList fixedListing = entries(scene.folder);
        const Outcome retry = save(scene.path, c.asUser, scene.isolated);
        QVERIFY2(retry.ok, qPrintable(retry.reason));
        const Snapshot again = Snapshot::of(written);
        QVERIFY(again.bytes == NewText);
        if (fixed.exists) {
            QCOMPARE(again.mode, fixed.mode);
            QCOMPARE(again.uid, fixed.uid);
            QCOMPARE(again.gid, fixed.gid);
        }
        QCOMPARE(strays(scene.folder, fixedListing, written), QStringList());
    }

    void injectedFaults_data()
    {
        // clang-format off
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < injections().size(); ++i)
            QTest::newRow(injections()[i].name) << int(i);
        // clang-format on
    }

    // Each fault hits one call of a save run by the driver, which must report it and leave the
    // old bytes, or the new ones where the fault came after the rename.
    void injectedFaults()
    {
        QFETCH(int, index);
        const Injection &c = injections()[size_t(index)];

        QTemporaryDir tmp(QDir::tempPath() + "/safewriter-XXXXXX");
        QVERIFY(tmp.isValid());
        const QString source = tmp.path() + "/source.bin";
        const QByteArray &text = c.large ? largeText() : NewText;
        writeRaw(source, text, 0644);
        const QString folder = tmp.path() + "/w";
        const QString target = folder + "/a.txt";
        QDir().mkpath(folder);
        writeRaw(target, OldText, 0640);
        if (c.hardLinked)
            QVERIFY(::link(local(target), local(folder + "/b.txt")) == 0);

        const Snapshot before = Snapshot::of(target);
        const QStringList listing = entries(folder);
        const QString log = tmp.path() + "/injected.log";
        QString out;
        const Outcome o = fromDriver(runWithFault({target, source}, c.faults, log, &out), out);
        const QByteArray injected = readAll(log);
        for (const QString &fault : QString(c.faults).split(',')) {
            const QByteArray line = "injected " + fault.section(':', 0, 0).toLatin1() + ' ';
            QVERIFY2(injected.startsWith(line) || injected.contains('\n' + line),
                     qPrintable(fault + " was never injected; the driver said: " + out));
        }

        const Snapshot after = Snapshot::of(target);
        switch (c.after) {
        case After::OldKept:
            QVERIFY2(!o.ok, qPrintable(out));
            QVERIFY2(o.reason.contains(c.reason), qPrintable(out));
            QCOMPARE(after.attributes(), before.attributes());
            QCOMPARE(after.inode, before.inode);
            QVERIFY(after.bytes == OldText);
            break;
        case After::NewInPlace:
            QVERIFY2(!o.ok, qPrintable(out));
            QVERIFY2(o.reason.contains(c.reason), qPrintable(out));
            QVERIFY(after.bytes == text);
            QCOMPARE(after.mode, before.mode);
            break;
        case After::Replaced:
            QVERIFY2(o.ok && o.method == "replace", qPrintable(out));
            QVERIFY(after.inode != before.inode);
            QVERIFY(after.bytes == text);
            QCOMPARE(after.mode, before.mode);
            QCOMPARE(after.uid, before.uid);
            QCOMPARE(after.gid, before.gid);
            break;
        case After::SavedInPlace:
            QVERIFY2(o.ok && o.method == "inplace", qPrintable(out));
            QCOMPARE(after.inode, before.inode);
            QVERIFY(after.bytes == text);
            break;
        case After::RestoreFailed:
            QVERIFY2(!o.ok, qPrintable(out));
            QVERIFY2(o.reason.contains(c.reason), qPrintable(out));
            QVERIFY(after.bytes.startsWith(OldText));  // old bytes written back, length not
            break;
        }
        QCOMPARE(strays(folder, listing, target), QStringList());
        if (c.hardLinked)
            QCOMPARE(readAll(folder + "/b.txt"), after.bytes);

        const Outcome retry = inProcess(target, NewText);
        QVERIFY2(retry.ok, qPrintable(retry.reason));
        QVERIFY(readAll(target) == NewText);
        QCOMPARE(Snapshot::of(target).mode, before.mode);
        QCOMPARE(strays(folder, listing, target), QStringList());
    }

    void piecesOfEverySize_data()
    {
        constexpr qsizetype Block = 4096, Stage = qsizetype(8) << 20;
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<qsizetype>("piece");  // 0: the whole text in one piece
        // clang-format off
        QTest::newRow("empty") << qsizetype(0) << qsizetype(0);
        QTest::newRow("one byte") << qsizetype(1) << qsizetype(0);
        QTest::newRow("a block less one") << Block - 1 << qsizetype(0);
        QTest::newRow("a block") << Block << qsizetype(0);
        QTest::newRow("a block and one, bytewise at first") << Block + 1 << qsizetype(1);
        QTest::newRow("a stage less one") << Stage - 1 << qsizetype(0);
        QTest::newRow("a stage") << Stage << qsizetype(0);
        QTest::newRow("a stage and one") << Stage + 1 << qsizetype(0);
        QTest::newRow("a stage and a block, odd pieces") << Stage + Block << qsizetype(1000003);
        QTest::newRow("two stages and a block and one, odd pieces") << 2 * Stage + Block + 1 << qsizetype(3 * Block + 7);
        QTest::newRow("three stages and a part, one piece") << 3 * Stage + 5 * Block + 11 << qsizetype(0);
        // clang-format on
    }

    // Whatever the pieces, the file holds exactly the text: the straight, staged, direct and
    // ordinary writes meet at the right offsets. Where the folder's file system takes direct
    // writes, a file past two stages leaves all but its first stage out of the page cache.
    void piecesOfEverySize()
    {
        QFETCH(qsizetype, size);
        QFETCH(qsizetype, piece);
        QTemporaryDir tmp(QDir::tempPath() + "/safewriter-XXXXXX");
        QVERIFY(tmp.isValid());
        const QString target = tmp.path() + "/a.txt";
        writeRaw(target, OldText, 0644);
        const QByteArray text = numberedText(size);
        const WriteResult r = writeFileSafely(target, [&](const document::PieceWriter &write) {
            for (qsizetype at = 0; at < text.size();) {
                // Bytewise only for the first bytes, so that the row stays quick.
                const qsizetype n = piece == 0 ? text.size() : piece == 1 && at >= 64 ? 4093 : piece;
                const qsizetype length = qMin(n, text.size() - at);
                if (int err = write(std::string_view(text.constData() + at, size_t(length))))
                    return err;
                if (int err = write({}))  // an empty piece changes nothing
                    return err;
                at += length;
            }
            return 0;
        });
        QVERIFY2(r.ok, qPrintable(r.reason));
        QCOMPARE(r.method, WriteResult::Method::Replace);
        // Before the file is read back, which fills the cache.
        const int cached = cachedPages(target, size);
        const QByteArray written = readAll(target);
        QCOMPARE(written.size(), text.size());
        QVERIFY(written == text);

        // What goes straight through before the file reaches a stage, and the last block.
        constexpr qsizetype Stage = qsizetype(8) << 20;
        if (size <= 2 * Stage)
            return;
        if (!directWritesLeaveNoCache(tmp.path()))
            QSKIP("this folder's file system keeps direct writes in the page cache");
        QVERIFY(cached >= 0);
        QVERIFY2(cached <= Stage / ::sysconf(_SC_PAGESIZE) + 1, qPrintable(QString::number(cached)));
    }

    void killedMidSave_data()
    {
        // clang-format off
        QTest::addColumn<bool>("named");
        QTest::newRow("unnamed temporary file") << false;
        QTest::newRow("named temporary file (no O_TMPFILE)") << true;
        // clang-format on
    }

    // A writer killed at any moment leaves the complete old or the complete new file, and at
    // most one temporary file of its own, which the next save removes: a save that ends leaves
    // only the target in the folder.
    void killedMidSave()
    {
        QFETCH(bool, named);
        QTemporaryDir tmp(QDir::tempPath() + "/safewriter-XXXXXX");
        QVERIFY(tmp.isValid());
        QByteArray texts[2];
        texts[0] = QByteArray("the first version of a long file\n").repeated(640000);  // ~21 MB
        texts[1] = QByteArray("second, shorter version\n").repeated(800000);           // ~19 MB
        const QString sources[2] = {tmp.path() + "/0.bin", tmp.path() + "/1.bin"};
        for (int i = 0; i < 2; ++i)
            writeRaw(sources[i], texts[i], 0644);
        const QString folder = tmp.path() + "/w";
        QDir().mkpath(folder);
        const QString target = folder + "/big.txt";
        writeRaw(target, texts[0], 0644);
        const QStringList listing = entries(folder);
        const QProcessEnvironment environment = named ? faultEnvironment("tmpfile:/w:1:EOPNOTSUPP:+",
                                                                         tmp.path() + "/injected.log")
                                                      : QProcessEnvironment::systemEnvironment();
        const QRegularExpression ours(QStringLiteral("^\\.big\\.txt\\.[A-Za-z0-9]{8}\\.tmp$"));
        const auto leftOver = [&] { return strays(folder, listing, target); };

        // Uninterrupted saves tell how long a save takes here (the quickest of three).
        qint64 saveMs = std::numeric_limits<qint64>::max();
        for (int i = 1; i <= 3; ++i) {
            QElapsedTimer clock;
            clock.start();
            QCOMPARE(run(driverPath(), {target, sources[i % 2]}, nullptr, 20000, environment), 0);
            saveMs = qMin(saveMs, clock.elapsed());
            QVERIFY(readAll(target) == texts[i % 2]);
            QCOMPARE(leftOver(), QStringList());
        }
        if (named)
            QVERIFY2(readAll(tmp.path() + "/injected.log").startsWith("injected tmpfile"), "O_TMPFILE was not refused");
        saveMs = qMax<qint64>(saveMs, 5);

        int current = 1, killed = 0, changed = 0, leftBehind = 0;
        QRandomGenerator random(20240601);
        QElapsedTimer budget;
        budget.start();
        for (int trial = 0; trial < 20 && budget.elapsed() < 15000; ++trial) {
            const int next = 1 - current;
            QProcess p;
            p.setProcessEnvironment(environment);
            p.start(driverPath(), {target, sources[next]});
            QVERIFY(p.waitForStarted());
            // A little past the measured time, so that some saves get to the end.
            QThread::usleep(random.bounded(quint32(saveMs * 1300)));
            const bool wasKilled = !p.waitForFinished(0);
            if (wasKilled) {
                p.kill();
                ++killed;
            }
            p.waitForFinished();
            const QByteArray now = readAll(target);
            QVERIFY2(now == texts[current] || now == texts[next],
                     qPrintable(QStringLiteral("trial %1: %2 bytes, neither version").arg(trial).arg(now.size())));
            if (now == texts[next]) {
                current = next;
                ++changed;
            }
            // Only a killed save leaves its temporary file; the one before it is gone by then,
            // unless this save was killed before it got to the clean-up.
            const QStringList left = leftOver();
            QVERIFY2(left.isEmpty() || (left.size() == 1 && ours.match(left.first()).hasMatch()),
                     qPrintable(QStringLiteral("trial %1 left %2").arg(trial).arg(left.join(' '))));
            if (!wasKilled)
                QVERIFY2(
                    p.exitCode() == 0 && left.isEmpty(),
                    qPrintable(QStringLiteral("trial %1: a save that ended left %2").arg(trial).arg(left.join(' '))));
            leftBehind += int(left.size());
        }
        // The next save that ends leaves only the target, whatever the trials left.
        QCOMPARE(run(driverPath(), {target, sources[1 - current]}, nullptr, 20000, environment), 0);
        QVERIFY(readAll(target) == texts[1 - current]);
        QCOMPARE(leftOver(), QStringList());
        qInfo("save of %lld bytes: %lld ms; SIGKILL in %d trials, %d ended with the new file, "
              "%d left a temporary file for the next save to remove",
              qint64(texts[1].size()), saveMs, killed, changed, leftBehind);
        QVERIFY2(killed > 0, "no trial killed the writer before it finished");
    }

    void staleTemporaryFiles_data()
    {
        // clang-format off
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < leftovers().size(); ++i)
            QTest::newRow(leftovers()[i].name) << int(i);
        // clang-format on
    }

    // What a save removes from the folder before it writes: only what an earlier save of the
    // same file left when it was killed.
    void staleTemporaryFiles()
    {
        QFETCH(int, index);
        const Leftover &c = leftovers()[size_t(index)];
        if (c.needsRoot && !isRoot())
            QSKIP("not root: files of another owner need root");
        QTemporaryDir tmp(QDir::tempPath() + "/safewriter-XXXXXX");
        QVERIFY(tmp.isValid());
        const QString folder = tmp.path() + "/w";
        QDir().mkpath(folder);
        const QString target = folder + '/' + c.target;
        writeRaw(target, OldText, 0644);
        const QString candidate = folder + '/' + c.candidate;
        const QString other = folder + "/other.txt";  // the second name, or where a link points
        writeRaw(other, "someone's notes", 0644);
        switch (c.kind) {
        case Kind::File:
        case Kind::Newer:
        case Kind::Locked: writeRaw(candidate, "half a save", 0600); break;
        case Kind::OtherOwner:
        case Kind::TargetsOwner:
            writeRaw(candidate, "half a save", 0600);
            own(candidate, Nobody, Nobody);
            if (c.kind == Kind::TargetsOwner)
                own(target, Nobody, Nobody);
            break;
        case Kind::SecondName: QVERIFY(::link(local(other), local(candidate)) == 0); break;
        case Kind::Folder: QVERIFY(QDir().mkdir(candidate)); break;
        case Kind::SymbolicLink: makeLink("other.txt", candidate); break;
        }
        const qint64 hour = 3600;
        const struct timespec when = {time(nullptr) + (c.kind == Kind::Newer ? hour : -hour), 0};
        const struct timespec times[2] = {when, when};
        QVERIFY(::utimensat(AT_FDCWD, local(candidate), times, AT_SYMLINK_NOFOLLOW) == 0);
        const Snapshot before = Snapshot::of(candidate);
        const QStringList listing = entries(folder);

        int holder = -1;  // a save still running holds its temporary file locked
        if (c.kind == Kind::Locked) {
            holder = ::open(local(candidate), O_RDONLY | O_CLOEXEC);
            QVERIFY(holder >= 0 && ::flock(holder, LOCK_EX) == 0);
        }
        const Outcome o = inProcess(target, NewText);
        if (holder >= 0)
            ::close(holder);
        QVERIFY2(o.ok && o.method == "replace", qPrintable(o.reason));
        QVERIFY(readAll(target) == NewText);

        QStringList expected = listing;
        if (c.removed)
            expected.removeOne(c.candidate);
        QCOMPARE(entries(folder), expected);
        if (!c.removed) {
            QCOMPARE(Snapshot::of(candidate).attributes(), before.attributes());
            QCOMPARE(Snapshot::of(candidate).inode, before.inode);
        }
        QCOMPARE(readAll(other), QByteArray("someone's notes"));
    }

    // A save running beside ours (stopped here while its named temporary file exists, and made
    // to look old) keeps that file: the clean-up takes only what no running save holds.
    static bool lockedByAnother(const QString &path)
    {
        const int fd = ::open(local(path), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);  // drops the lock if it was ours
        return held;
    }

    void runningSaveKeepsItsFile()
    {
        QTemporaryDir tmp(QDir::tempPath() + "/safewriter-XXXXXX");
        QVERIFY(tmp.isValid());
        const QByteArray theirs = QByteArray("the other window's text\n").repeated(800000);  // ~19 MB
        const QString source = tmp.path() + "/theirs.bin";
        writeRaw(source, theirs, 0644);
        const QString folder = tmp.path() + "/w";
        QDir().mkpath(folder);
        const QString target = folder + "/big.txt";
        writeRaw(target, OldText, 0644);
        const QRegularExpression ours(QStringLiteral("^\\.big\\.txt\\.[A-Za-z0-9]{8}\\.tmp$"));
        const QProcessEnvironment environment = faultEnvironment("tmpfile:/w:1:EOPNOTSUPP:+", tmp.path() + "/log");

        for (int attempt = 0; attempt < 20; ++attempt) {
            QProcess other;
            other.setProcessEnvironment(environment);
            other.start(driverPath(), {target, source});
            QVERIFY(other.waitForStarted());
            QString temp;
            while (temp.isEmpty() && other.state() == QProcess::Running) {
                for (const QString &name : entries(folder)) {
                    if (ours.match(name).hasMatch())
                        temp = folder + '/' + name;
                }
                if (temp.isEmpty())
                    QThread::usleep(200);
            }
            // Stopped between creating its file and locking it, the other save cannot be told
            // from a dead one; only a stop after the lock tests the clean-up.
            if (temp.isEmpty() || ::kill(pid_t(other.processId()), SIGSTOP) != 0 || !QFileInfo::exists(temp)
                || !lockedByAnother(temp)) {
                ::kill(pid_t(other.processId()), SIGCONT);
                QVERIFY(other.waitForFinished(20000));
                continue;  // it got to its rename first, or was stopped before its lock
            }
            const struct timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
            QVERIFY(::utimensat(AT_FDCWD, local(temp), hourAgo, 0) == 0);

            const Outcome o = inProcess(target, NewText);
            const bool kept = QFileInfo::exists(temp);
            ::kill(pid_t(other.processId()), SIGCONT);
            QVERIFY(other.waitForFinished(20000));
            QVERIFY2(o.ok, qPrintable(o.reason));
            QVERIFY2(kept, "the running save's temporary file was removed");
            QCOMPARE(other.exitCode(), 0);
            QVERIFY(readAll(target) == theirs);  // its rename came last
            QCOMPARE(strays(folder, {}, target), QStringList());
            return;
        }
        QSKIP("the other save always finished before it could be stopped");
    }
};

QTEST_GUILESS_MAIN(SafeWriterTest)
#include "safewriter_test.moc"
