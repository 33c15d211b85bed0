// Files that a user may pick but that are not plain text files of a sensible size: pipes,
// devices, folders, link loops, sockets; files too large for memory; odd or broken contents; and
// files that change while they are read. Each must open correctly or leave the document as it
// was with a clear message, and none may hang or crash the program.
#include "FailingAllocations.h"
#include "TestMain.h"
#include "WindowHarness.h"
#include "document/FileReader.h"
#include "document/LineLength.h"
#include "document/TextCodec.h"
#include "edit/EditArea.h"
#include "texts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <new>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using platform::AskedDialog;
using platform::Icon;

namespace {
// Ends the whole test run if a step does not come back in time: a hang must fail the test, not
// stall the suite. `unblock` runs first, for a step that can still be freed (a blocked FIFO).
class Deadline {
public:
    Deadline(int seconds, QString what, std::function<void()> unblock = {})
        : m_thread([this, seconds, what, unblock] {
              std::unique_lock lock(m_mutex);
              if (m_cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; }))
                  return;
              std::fprintf(stderr, "FAIL: %s did not end within %d s\n", qPrintable(what), seconds);
              if (unblock)
                  unblock();
              std::_Exit(1);
          })
    {}
    ~Deadline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeBytes(const QString &path, std::string_view bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

// A window with a document of its own that a refused file must leave alone.
struct Prepared {
    WindowHarness h;
    QString current;
    Prepared()
    {
        current = h.openedFile("kept reference\r\n", QStringLiteral("current.txt"));
        h.setText("kept text\r\n");
    }
    void open(const QString &path)
    {
        h.dialogs.fileNames = {path};
        h.w().cmd_Open_Click();
    }
    // Returns an empty string when Open showed exactly `message` and changed nothing.
    QString refusedWith(const QString &message)
    {
        const auto &asked = h.dialogs.asked;
        if (asked.size() != 2 || asked[1].kind != AskedDialog::Message)
            return QStringLiteral("expected the Open dialog and one message, got %1 dialogs").arg(asked.size());
        if (asked[1].text != message || asked[1].icon != Icon::Warning)
            return QStringLiteral("message '%1' instead of '%2'").arg(asked[1].text, message);
        if (h.text() != "kept text\r\n")
            return QStringLiteral("the document text changed");
        if (h.document().txtRam != "kept reference\r\n")
            return QStringLiteral("the reference copy changed");
        if (h.document().LoadFileName != current || !h.c().cmd_Save->isEnabled())
            return QStringLiteral("the current file changed");
        if (!h.c().EdTxt->isVisible() || QApplication::overrideCursor())
            return QStringLiteral("the edit area or the pointer was not restored");
        return {};
    }
    QString openedAs(const std::string &text)
    {
        if (h.dialogs.asked.size() != 1)
            return QStringLiteral("a message was shown: %1").arg(h.dialogs.asked.back().text);
        if (h.text() != text)
            return QStringLiteral("the text differs (%1 bytes, expected %2)").arg(h.text().size()).arg(text.size());
        if (h.document().txtRam != text)
            return QStringLiteral("the reference copy differs from the text");
        return {};
    }
};

// A file that keeps its content as a prefix while it changes: line k of the stream is "k\n".
std::string streamOfLines(std::size_t bytes)
{
    std::string s;
    s.reserve(bytes + 16);
    for (std::size_t k = 0; s.size() < bytes; ++k)
        s += std::to_string(k) + '\n';
    return s;
}

// Appends the stream from `from` on, in small writes, until stopped or `upTo` bytes are written.
class Appender {
public:
    Appender(const QString &path, const std::string &stream, std::size_t from)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        m_thread = std::thread([this, &stream, from] {
            for (std::size_t at = from; !m_stop && at < stream.size();) {
                const std::size_t n = std::min<std::size_t>(4096, stream.size() - at);
                const ssize_t w = ::write(m_fd, stream.data() + at, n);
                if (w <= 0)
                    break;
                at += std::size_t(w);
            }
        });
    }
    ~Appender()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
}  // namespace

class HostileFilesTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path(const char *name) { return dir.filePath(QLatin1String(name)); }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // Nothing but a regular file is read: reading a device or a pipe may never end.
    void notARegularFileIsRefused_data()
    {
        // clang-format off
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"FIFO without a writer", "FIFO with data waiting", "/dev/zero", "/dev/null",
                                 "folder", "symbolic link loop", "link to /dev/zero", "socket",
                                 "/proc/self/mem (every read fails)"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
        // clang-format on
    }
    void notARegularFileIsRefused()
    {
        QFETCH(QString, kind);
        QString target;
        int fifo = -1;
        int sock = -1;
        if (kind.startsWith(QLatin1String("FIFO"))) {
            target = path("fifo");
            ::unlink(QFile::encodeName(target).constData());
            QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
            if (kind.contains(QLatin1String("data"))) {
                // Read and write ends in one: the data stays in the pipe unless Open reads it.
                fifo = ::open(QFile::encodeName(target).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                QVERIFY(fifo >= 0);
                QCOMPARE(::write(fifo, "in the pipe\n", 12), ssize_t(12));
            }
        } else if (kind == QLatin1String("folder")) {
            target = path("folder");
            QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder")));
        } else if (kind == QLatin1String("symbolic link loop")) {
            target = path("loop-a");
            ::symlink(QFile::encodeName(path("loop-b")).constData(), QFile::encodeName(path("loop-a")).constData());
            ::symlink(QFile::encodeName(path("loop-a")).constData(), QFile::encodeName(path("loop-b")).constData());
        } else if (kind == QLatin1String("link to /dev/zero")) {
            target = path("zero-link");
            ::symlink("/dev/zero", QFile::encodeName(target).constData());
        } else if (kind == QLatin1String("socket")) {
            target = path("sock");
            const QByteArray name = QFile::encodeName(target);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            QVERIFY(size_t(name.size()) < sizeof addr.sun_path);
            std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
            sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            QVERIFY(sock >= 0);
            ::unlink(name.constData());
            QVERIFY(::bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0);
            QVERIFY(::listen(sock, 1) == 0);
        } else {
            target = kind.section(QLatin1Char(' '), 0, 0);
        }

        Prepared p;
        {
            // A blocked FIFO open is freed by opening the write end, so the failure is reported.
            Deadline deadline(20, QStringLiteral("Open of ") + kind,
                              [target] { ::open(QFile::encodeName(target).constData(), O_WRONLY | O_NONBLOCK); });
            p.open(target);
        }
        const QString why = p.refusedWith(texts::readFailed());
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QVERIFY(!document::readWholeFile(target, document::largestReadableFile()).ok);

        if (fifo >= 0) {
            char buf[64];
            QCOMPARE(::read(fifo, buf, sizeof buf), ssize_t(12));
            QCOMPARE(QByteArray(buf, 12), QByteArray("in the pipe\n"));
            ::close(fifo);
        }
        if (sock >= 0)
            ::close(sock);
    }

    void largerThanTheLimitIsRefused()
    {
        const std::string content(1000, 'x');
        QVERIFY(writeBytes(path("thousand.txt"), content));
        const document::ReadResult over = document::readWholeFile(path("thousand.txt"), 999);
        QVERIFY(!over.ok);
        QCOMPARE(over.error, EFBIG);
        QVERIFY(over.bytes.empty());
        const document::ReadResult exact = document::readWholeFile(path("thousand.txt"), 1000);
        QVERIFY(exact.ok);
        QCOMPARE(exact.bytes, content);

        // A sparse file one byte over what Open accepts takes no disk space and is refused
        // before a byte of it is read or any memory is taken for it.
        const QString huge = path("sparse.txt");
        {
            QFile f(huge);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (!f.resize(qint64(document::largestReadableFile()) + 1))
                QSKIP("this file system cannot hold a sparse file that large");
        }
        Prepared p;
        QElapsedTimer timer;
        timer.start();
        {
            Deadline deadline(20, QStringLiteral("Open of a file over the limit"));
            p.open(huge);
        }
        const QString why = p.refusedWith(texts::readFailed());
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QVERIFY2(timer.elapsed() < 5000, "refusing a file by its size took long: was it read?");
        QFile::remove(huge);
    }

    // A file that fits the reader's bound may still not fit in memory once decoded: whichever
    // large allocation of reading and decoding fails, Open shows a message and keeps the old
    // document; it never aborts.
    void allocationFailureDuringOpen()
    {
        const std::string line = "メモリの足りないファイル, memory runs out\n";
        std::string content;
        while (content.size() < (3u << 20))
            content += line;
        QVERIFY(writeBytes(path("big.txt"), content));
        std::string expected;
        for (char c : content)
            c == '\n' ? expected += "\r\n" : expected += c;

        constexpr std::size_t large = 1u << 20;
        int wholeOpen = 0;
        {
            Prepared p;
            {
                failing::Allocations counting(large, INT_MAX);
                p.open(path("big.txt"));
                wholeOpen = counting.large();
            }
            const QString why = p.openedAs(expected);
            QVERIFY2(why.isEmpty(), qPrintable(why));
        }
        // At least the decoded text and the fresh document, made with room for the text before
        // the shown one is let go.
        QVERIFY(wholeOpen >= 2);
        for (int skip = 0; skip < wholeOpen; ++skip) {
            Prepared p;
            EditArea &edit = *p.h.c().EdTxt;
            edit.setSelectionStart(2);
            edit.setSelectionLength(4);
            {
                failing::Allocations failing(large, skip);
                p.open(path("big.txt"));
            }
            const QString why = p.refusedWith(texts::readFailed() + texts::CR + texts::CR + texts::memoryShort());
            QVERIFY2(why.isEmpty(),
                     qPrintable(
                         QStringLiteral("large allocation %1 of %2 failed: %3").arg(skip + 1).arg(wholeOpen).arg(why)));
            QCOMPARE(edit.selectionStart(), 2);
            QCOMPARE(edit.selectionLength(), 4);
            // Still a working edit area: typing replaces the selection.
            QTest::keyClicks(&edit, QStringLiteral("ok"));
            QCOMPARE(p.h.text(), std::string("keokext\r\n"));
        }

        // readWholeFile's own allocation failing is a failed read.
        failing::Allocations failing(large, 0);
        const document::ReadResult r = document::readWholeFile(path("big.txt"), document::largestReadableFile());
        QVERIFY(!r.ok);
        QCOMPARE(r.error, ENOMEM);
    }

    // A line too long for the edit area to lay out in reasonable time is refused, with the line
    // named, before the document is touched; one at the limit opens and is drawn.
    void longLines_data()
    {
        // clang-format off
        QTest::addColumn<int>("lines");     // short lines before the long one
        QTest::addColumn<qint64>("chars");  // characters of the long line
        QTest::addColumn<bool>("opens");
        const qint64 max = qint64(document::MaxLineChars);
        QTest::newRow("100 MB in one line") << 0 << qint64(100) * 1000 * 1000 << false;
        QTest::newRow("one over the limit on line 3") << 2 << max + 1 << false;
        QTest::newRow("at the limit on line 3") << 2 << max << true;
        // clang-format on
    }
    void longLines()
    {
        QFETCH(int, lines);
        QFETCH(qint64, chars);
        QFETCH(bool, opens);
        // Wide characters and ASCII, the long line unended.
        const std::string piece = "一行だけの長いファイル-0123456789;";
        const qint64 pieceChars = 23;
        std::string content;
        for (int i = 0; i < lines; ++i)
            content += "short\r\n";
        for (qint64 n = 0; n < chars;) {
            if (chars - n >= pieceChars) {
                content += piece;
                n += pieceChars;
            } else {
                content += 'x';
                ++n;
            }
        }
        QVERIFY(writeBytes(path("long-line.txt"), content));

        Prepared p;
        QElapsedTimer timer;
        timer.start();
        {
            Deadline deadline(120, QStringLiteral("Open of a long line"));
            p.open(path("long-line.txt"));
            // Drawn once: Scintilla lays out the whole line to draw any of it.
            p.h.c().EdTxt->viewport()->repaint();
        }
        qInfo("%lld characters in line %d: %s in %lld ms", chars, lines + 1, opens ? "opened and drawn" : "refused",
              timer.elapsed());
        const QString why = opens ? p.openedAs(content + "\r\n")
                                  : p.refusedWith(texts::lineTooLong(lines + 1, document::MaxLineChars));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QFile::remove(path("long-line.txt"));
    }

    // Contents that are legal but unusual open, and an unchanged save writes them back as read.
    void oddContentsOpenAndSaveBack_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("saved");
        const QByteArray nuls(4096, '\0');
        QTest::newRow("only NUL bytes") << nuls << nuls + "\r\n" << nuls + "\r\n";
        QTest::newRow("NUL bytes in lines") << QByteArray("\0\r\n\0\0\r\n", 7) << QByteArray("\0\r\n\0\0\r\n", 7)
                                            << QByteArray("\0\r\n\0\0\r\n", 7);
        QTest::newRow("UTF-8 BOM only") << QByteArray("\xef\xbb\xbf") << QByteArray() << QByteArray("\xef\xbb\xbf");
        QTest::newRow("UTF-16LE BOM only") << QByteArray("\xff\xfe") << QByteArray() << QByteArray("\xff\xfe");
        QTest::newRow("UTF-16BE BOM only") << QByteArray("\xfe\xff") << QByteArray() << QByteArray("\xfe\xff");
        QTest::newRow("UTF-8 BOM and one empty line") << QByteArray("\xef\xbb\xbf\n") << QByteArray("\r\n")
                                                      << QByteArray("\xef\xbb\xbf\n");
        // clang-format on
    }
    void oddContentsOpenAndSaveBack()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, saved);
        QVERIFY(writeBytes(path("odd.txt"), std::string_view(file.constData(), size_t(file.size()))));
        Prepared p;
        p.open(path("odd.txt"));
        const QString why = p.openedAs(text.toStdString());
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QCOMPARE(p.h.document().LoadFileName, path("odd.txt"));
        p.h.w().cmd_Save_Click();
        QCOMPARE(p.h.dialogs.asked.size(), size_t(1));
        QCOMPARE(readBytes(path("odd.txt")), saved);
    }

    // A broken sequence inside an otherwise valid file: refused, unless another encoding reads
    // the whole file as the text it really is. Nothing may open as something it is not.
    void brokenSequenceInTheMiddle_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("text");  // empty: refused
        const QByteArray sjis("\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\r\n");  // 日本語の文
        QTest::newRow("CP932, lone lead byte at a line end") << sjis + "\x82\r\n" + sjis << QByteArray();
        QTest::newRow("CP932, undefined code 0x86F2") << "\x93\xfa\x86\xf2" + sjis << QByteArray();
        // 0x8540 is none in CP932 but € in JIS X 0213: the file is Shift_JIS-2004.
        QTest::newRow("CP932, undefined code 0x8540") << "\x93\xfa\x85\x40" + sjis << QByteArray("日€日本語の文\r\n");
        QTest::newRow("CP932, lead byte before a space") << "\x93\xfa\x82 " + sjis << QByteArray();
        QTest::newRow("CP932, lone 0x80") << sjis + "\x80" + sjis << QByteArray();
        const QByteArray utf8 = "日本語の文\r\n";
        QTest::newRow("UTF-8, truncated sequence") << utf8 + "\xe3\x81" + utf8 << QByteArray();
        QTest::newRow("UTF-8, lone continuation byte") << utf8 + "\x80" + utf8 << QByteArray();
        QTest::newRow("UTF-8, encoded surrogate") << utf8 + "\xed\xa0\x80" + utf8 << QByteArray();
        QTest::newRow("UTF-8, overlong slash") << utf8 + "\xc0\xaf" + utf8 << QByteArray();
        QTest::newRow("UTF-8, 0xFF") << utf8 + "\xff" + utf8 << QByteArray();
        // EUC-JP is invalid CP932 here and is read as what it is.
        QTest::newRow("EUC-JP, not CP932") << QByteArray("\xc6\xfc\xcb\xdc\xb8\xec\r\n") << QByteArray("日本語\r\n");
        // ICU's EUC-JP passes single bytes 0x80-0x8D and 0x90-0xA0 through as C1 controls,
        // which no Japanese text holds: these must not open as EUC-JP with invisible characters.
        QTest::newRow("ASCII, one stray 0x80") << QByteArray("plain text \x80 more\r\n") << QByteArray();
        QTest::newRow("Windows-1252 quotes") << QByteArray("\x93quoted\x94\r\n") << QByteArray();
        // clang-format on
    }
    void brokenSequenceInTheMiddle()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, text);
        QVERIFY(writeBytes(path("broken.txt"), std::string_view(file.constData(), size_t(file.size()))));
        Prepared p;
        p.open(path("broken.txt"));
        const QString why = text.isEmpty() ? p.refusedWith(texts::encodingUnknown()) : p.openedAs(text.toStdString());
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    // A mapped file cut short under the program: reading past its new end does not end the
    // program; those pages read as zeros, and the mapping says it is damaged. Open then reads
    // the file the ordinary way.
    void mappedFileCutShort()
    {
        const std::string content = streamOfLines(4u << 20);
        const QString name = path("cut.txt");
        QVERIFY(writeBytes(name, content));
        document::MapResult mapped = document::mapWholeFile(name, document::largestReadableFile());
        QVERIFY(mapped.file);
        const document::MappedFile &file = *mapped.file;
        QVERIFY(!file.damaged());
        QVERIFY(file.bytes() == content);
        QVERIFY(::truncate(QFile::encodeName(name).constData(), off_t(content.size() / 2)) == 0);
        std::size_t nonZero = 0;
        for (std::size_t i = content.size() / 2 + 8192; i < content.size(); i += 4096)
            nonZero += file.bytes()[i] != 0;
        QCOMPARE(nonZero, std::size_t(0));
        QVERIFY(file.damaged());
        // Written back whole: Open gives the whole content.
        QVERIFY(writeBytes(name, content));
        Prepared p;
        p.open(name);
        std::string expected;
        for (char c : content)
            c == '\n' ? expected += "\r\n" : expected += c;
        const QString why = p.openedAs(expected);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    // A file that grows or shrinks while it is read gives a consistent read (a prefix of what
    // the file held at some moment) or a clean failure; the same through Open. A file cut and
    // written back is read again once it has settled.
    void fileChangingSizeWhileRead()
    {
        const std::size_t initial = 8u << 20;
        const std::string stream = streamOfLines(initial + (24u << 20));
        const std::size_t start = stream.rfind('\n', initial) + 1;
        const QString name = path("growing.txt");

        int grew = 0;
        for (int round = 0; round < 12; ++round) {
            QVERIFY(writeBytes(name, std::string_view(stream).substr(0, start)));
            Appender appender(name, stream, start);
            QVERIFY(appender.ok());
            const document::ReadResult r = document::readWholeFile(name, document::largestReadableFile());
            QVERIFY2(r.ok, qPrintable(r.reason));
            QVERIFY(r.bytes.size() >= start);
            QVERIFY2(std::string_view(stream).substr(0, r.bytes.size()) == r.bytes,
                     "the read is not a prefix of the file");
            grew += r.bytes.size() > start;
        }
        qInfo("reads that took in appended bytes: %d of 12", grew);

        // Cut to half and written back, over and over: every read is a prefix of the content.
        const std::string content = stream.substr(0, start);
        QVERIFY(writeBytes(name, content));
        {
            std::atomic<bool> stop{false};
            const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CLOEXEC);
            QVERIFY(fd >= 0);
            std::thread cutter([&] {
                const std::size_t half = content.size() / 2;
                // In bursts, as a program rewriting the file does: between them a reader can
                // find the file settled.
                while (!stop) {
                    for (int i = 0; i < 2 && !stop; ++i)
                        if (::ftruncate(fd, off_t(half)) != 0
                            || ::pwrite(fd, content.data() + half, content.size() - half, off_t(half)) < 0)
                            return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
            int shorter = 0;
            for (int round = 0; round < 12; ++round) {
                const document::ReadResult r = document::readWholeFile(name, document::largestReadableFile());
                if (!r.ok)
                    continue;
                shorter += r.bytes.size() < content.size();
                if (std::string_view(content).substr(0, r.bytes.size()) != r.bytes) {
                    stop = true;
                    cutter.join();
                    ::close(fd);
                    const auto at = std::mismatch(r.bytes.begin(), r.bytes.end(), content.begin()).first
                                    - r.bytes.begin();
                    QFAIL(qPrintable(
                        QStringLiteral(
                            "a read of %1 bytes of a shrinking file (half %2) differs from its content at %3: byte %4")
                            .arg(r.bytes.size())
                            .arg(content.size() / 2)
                            .arg(at)
                            .arg(int(static_cast<unsigned char>(r.bytes[size_t(at)])))));
                }
            }
            stop = true;
            cutter.join();
            ::close(fd);
            qInfo("reads of the shrinking file that came back short: %d of 12", shorter);
        }

        // Through Open: the document is the lines of some prefix of the stream, the last line
        // perhaps cut short and then ended by CR LF.
        for (int round = 0; round < 4; ++round) {
            QVERIFY(writeBytes(name, std::string_view(stream).substr(0, start)));
            Prepared p;
            {
                Appender appender(name, stream, start);
                Deadline deadline(60, QStringLiteral("Open of a growing file"));
                p.open(name);
            }
            if (p.h.dialogs.asked.size() != 1) {
                const QString why = p.refusedWith(texts::readFailed());
                QVERIFY2(why.isEmpty(), qPrintable(why));
                continue;
            }
            std::string lf;
            const std::string text = p.h.text();
            lf.reserve(text.size());
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                    continue;
                lf += text[i];
            }
            QVERIFY(lf.size() >= start);
            const bool whole = std::string_view(stream).substr(0, lf.size()) == lf;
            const bool cut = !whole
                             && std::string_view(stream).substr(0, lf.size() - 1)
                                    == std::string_view(lf).substr(0, lf.size() - 1)
                             && stream[lf.size() - 1] != '\n';
            QVERIFY2(whole || cut, "the document is not the lines of a prefix of the file");
            QCOMPARE(p.h.document().txtRam, text);
        }
    }
};

NUKA_TEST_MAIN(HostileFilesTest)
#include "hostilefiles_test.moc"
