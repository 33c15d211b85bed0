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

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

using document::WriteResult;
using document::writeFileSafely;

namespace {

constexpr uid_t Nobody = 65534;  // nobody:nogroup on Debian

bool isRoot() { return ::geteuid() == 0; }

QByteArray local(const QString &path) { return QFile::encodeName(path); }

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
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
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

// One situation for a save: what to save to, what must survive, how to undo the
// cause for the retry.
struct Scene {
    QString path;        // given to the writer
    QString watched;     // the file (or link) that must be unchanged after a failure
    QString folder;      // must hold no temporary file afterwards
    QString written;     // where the new bytes must land; defaults to watched
    std::function<void()> fix;       // removes the cause of a failure (none: no retry)
    std::function<void()> undo;      // unmount, chattr -i, ...
    std::function<void()> alsoCheck; // case-specific checks after a success
    mode_t modeMayLose = 0;          // bits that the kernel drops whatever the writer does
    bool isolated = false;           // save in a child process: a blocking open must not hang the test
};

enum class Expect { Fail, Replace, InPlace };

struct Env {
    QString root;      // reachable by everyone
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
    bool asUser;     // run the save as an ordinary user (nobody via setpriv when we are root)
    bool needsRoot;  // mount, mknod, chattr, files of other owners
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
             QFile::link(f, abs);                   // absolute link to the file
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
             return Scene{d + "/link", d + "/made.txt", d, {}, {}, {}, [d] {
                              QVERIFY(QFileInfo(d + "/link").isSymLink());
                          }};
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
                              QCOMPARE(readAll(other), NewText);
                          }};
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
             return Scene{f, f, view, {}, [view] { run("mount", {"-o", "remount,bind,rw", view}); },
                          [view] { run("umount", {view}); }};
         }},
    };
    return table;
}


// ---- injected faults -------------------------------------------------------
//
// The driver runs with our preloaded shim, which fails the n-th call of one kind on a path with
// a given ending: ".tmp" is the temporary file, "/a.txt" the target (its in-place path), "/w" the
// folder.

enum class After {
    OldKept,        // failure reported, old file as it was
    NewInPlace,     // failure reported after the rename: the new file is there
    SavedInPlace,   // the fault made the writer take the in-place path, which succeeded
    RestoreFailed,  // the in-place path could not put the old bytes back: reported
};

struct Injection {
    const char *name;
    bool hardLinked;  // a second name forces the in-place path
    const char *call;
    const char *pathEnd;
    const char *error;
    bool everyLaterCall;  // this call and every later one of its kind fail
    const char *reason;   // must appear in the reported reason
    After after;
};

const std::vector<Injection> &injections()
{
    static const std::vector<Injection> table = {
        {"create temp EIO", false, "open", ".tmp", "EIO", false, "create temp: EIO", After::OldKept},
        {"create temp EACCES takes the in-place path", false, "open", ".tmp", "EACCES", false, "", After::SavedInPlace},
        {"write temp ENOSPC", false, "write", ".tmp", "ENOSPC", false, "write temp: ENOSPC", After::OldKept},
        {"fsync temp EIO", false, "fsync", ".tmp", "EIO", false, "fsync temp: EIO", After::OldKept},
        {"close temp EIO", false, "close", ".tmp", "EIO", false, "close temp: EIO", After::OldKept},
        {"rename EXDEV", false, "rename", ".tmp", "EXDEV", false, "rename: EXDEV", After::OldKept},
        {"fsync folder EIO", false, "fsync", "/w", "EIO", false, "fsync folder: EIO", After::NewInPlace},
        {"in place: read old EIO", true, "read", "/a.txt", "EIO", false, "read old: EIO", After::OldKept},
        {"in place: write ENOSPC", true, "write", "/a.txt", "ENOSPC", false, "overwrite: ENOSPC", After::OldKept},
        {"in place: ftruncate EIO, old bytes put back", true, "ftruncate", "/a.txt", "EIO", false, "overwrite: EIO",
         After::OldKept},
        {"in place: fsync EIO, old bytes put back", true, "fsync", "/a.txt", "EIO", false, "overwrite: EIO",
         After::OldKept},
        {"in place: every ftruncate fails", true, "ftruncate", "/a.txt", "EIO", true, "restoring old bytes failed: EIO",
         After::RestoreFailed},
    };
    return table;
}

QString driverPath() { return QStringLiteral(SAFEWRITE_DRIVER); }

// The driver with the shim preloaded, failing the call that `fault` names (see faultshim.cpp) and logging to `log`.
int runWithFault(const QStringList &args, const QString &fault, const QString &log, QString *out)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", QStringLiteral(FAULT_SHIM));
    env.insert("NUKA_FAULT", fault);
    env.insert("NUKA_FAULT_LOG", log);
    // Under AddressSanitizer the shim comes before the sanitizer's runtime in the library list.
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ':') + "verify_asan_link_order=0");
    return run(driverPath(), args, out, 20000, env);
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

}  // namespace

class SafeWriterTest : public QObject {
    Q_OBJECT

    QString m_sourceFile;  // NewText for the driver

    Outcome save(const QString &path, bool asUser, bool isolated)
    {
        if (asUser && isRoot()) {
            QString out;
            const int code = run("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", driverPath(), path,
                                             m_sourceFile},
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
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < cases().size(); ++i)
            QTest::newRow(cases()[i].name) << int(i);
    }

    void situations()
    {
        QFETCH(int, index);
        const Case &c = cases()[size_t(index)];
        if (c.needsRoot && !isRoot())
            QSKIP("not root: this case needs mount, mknod, chattr or a file of another owner; run the tests as root to cover it");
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
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < injections().size(); ++i)
            QTest::newRow(injections()[i].name) << int(i);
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
        writeRaw(source, NewText, 0644);
        const QString folder = tmp.path() + "/w";
        const QString target = folder + "/a.txt";
        QDir().mkpath(folder);
        writeRaw(target, OldText, 0640);
        if (c.hardLinked)
            QVERIFY(::link(local(target), local(folder + "/b.txt")) == 0);

        const Snapshot before = Snapshot::of(target);
        const QStringList listing = entries(folder);
        const QString fault = QStringLiteral("%1:%2:1:%3%4").arg(c.call, c.pathEnd, c.error, c.everyLaterCall ? ":+" : "");
        const QString log = tmp.path() + "/injected.log";
        QString out;
        const Outcome o = fromDriver(runWithFault({target, source}, fault, log, &out), out);
        const QByteArray injected = readAll(log);
        QVERIFY2(injected.startsWith("injected " + QByteArray(c.call)),
                 qPrintable(fault + " was never injected; the driver said: " + out));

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
            QVERIFY(after.bytes == NewText);
            QCOMPARE(after.mode, before.mode);
            break;
        case After::SavedInPlace:
            QVERIFY2(o.ok && o.method == "inplace", qPrintable(out));
            QCOMPARE(after.inode, before.inode);
            QVERIFY(after.bytes == NewText);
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

    // A writer killed at any moment leaves the complete old or the complete new file.
    void killedMidSave()
    {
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

        // Uninterrupted saves tell how long a save takes here (the quickest of three).
        qint64 saveMs = std::numeric_limits<qint64>::max();
        for (int i = 1; i <= 3; ++i) {
            QElapsedTimer clock;
            clock.start();
            QCOMPARE(run(driverPath(), {target, sources[i % 2]}), 0);
            saveMs = qMin(saveMs, clock.elapsed());
            QVERIFY(readAll(target) == texts[i % 2]);
        }
        saveMs = qMax<qint64>(saveMs, 5);

        int current = 1, killed = 0, changed = 0, leftovers = 0;
        QRandomGenerator random(20240601);
        QElapsedTimer budget;
        budget.start();
        for (int trial = 0; trial < 20 && budget.elapsed() < 15000; ++trial) {
            const int next = 1 - current;
            QProcess p;
            p.start(driverPath(), {target, sources[next]});
            QVERIFY(p.waitForStarted());
            // A little past the measured time, so that some saves get to the end.
            QThread::usleep(random.bounded(quint32(saveMs * 1300)));
            if (!p.waitForFinished(0)) {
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
            // A killed process cannot remove its temporary file.
            for (const QString &name : strays(folder, listing, target)) {
                QVERIFY(name.startsWith(".big.txt.") && name.endsWith(".tmp"));
                QFile::remove(folder + '/' + name);
                ++leftovers;
            }
        }
        qInfo("save of %lld bytes: %lld ms; SIGKILL in %d trials, %d ended with the new file, %d temporary files left",
              qint64(texts[1].size()), saveMs, killed, changed, leftovers);
        QVERIFY2(killed > 0, "no trial killed the writer before it finished");
    }
};

QTEST_GUILESS_MAIN(SafeWriterTest)
#include "safewriter_test.moc"
