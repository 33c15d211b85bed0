// The real X clipboard against another program (xclip): LF line breaks go out,
// CR LF come in, and Japanese text arrives unchanged both ways.
#include "DisplayLock.h"
#include "TestMain.h"
#include "WindowHarness.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace {
// Milliseconds. This is an upper limit for each wait and not a delay, since the waits end as soon
// as their condition holds.
const int Timeout = 20000;

QClipboard *board()
{
    return QGuiApplication::clipboard();
}

// xclip asks this process for the clipboard it owns, so events must keep flowing
// while it runs: wait with QTRY, never with a blocking wait.
void readWithXclip(QByteArray &out)
{
    // A failed check returns from this function only and leaves out unset. The caller must ask
    // QTest::currentTestFailed before it uses the result.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o"});
    QVERIFY2(xclip.waitForStarted(Timeout), qPrintable(xclip.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(xclip.state(), QProcess::NotRunning, Timeout);
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    QCOMPARE(xclip.exitStatus(), QProcess::NormalExit);
    QVERIFY2(xclip.exitCode() == 0, xclip.readAllStandardError().constData());
    out = xclip.readAllStandardOutput();
}

// xclip in the foreground owns the clipboard until it is stopped or another owner takes over.
struct XclipOwner {
    QProcess process;
    // A failing check leaves the test early. The destructor still runs then, so no xclip stays
    // behind holding the clipboard for the next row.
    ~XclipOwner()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            // This collects the process after kill. If terminate was enough, the process has
            // already ended and the call returns at once.
            process.waitForFinished(5000);
        }
    }
};
}  // namespace

// All tests share one window, made once the platform, xclip and the display lock are confirmed.
// Each test therefore sets the whole text itself before it copies or pastes.
class X11ClipboardTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowHarness> h;
    // -1 means that no lock is held, which is also the state after a skip.
    int displayLock = -1;

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the xcb platform on a real X display");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty(), "xclip is not installed");
        displayLock = lockDisplay();
        QVERIFY2(displayLock >= 0, "could not take the display's lock file");
        // The window appears only while the lock is held, because the clipboard and the focus
        // belong to the whole display.
        h = std::make_unique<WindowHarness>();
    }
    void cleanupTestCase()
    {
        // The window goes before the lock is given up, so the next holder does not meet it on the
        // display.
        h.reset();
        if (displayLock >= 0)
            ::close(displayLock);
    }

    void copiedTextReadByXclip_data()
    {
        // clang-format off
        QTest::addColumn<bool>("key");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        // The empty line matters: two CR LF in a row must become two LF, neither merged nor
        // doubled.
        QTest::newRow("toolbar, lines") << false << QByteArray("one\r\ntwo\r\n\r\nthree") << QByteArray("one\ntwo\n\nthree");
        QTest::newRow("toolbar, Japanese") << false << QByteArray("日本語の文です。\r\n二行目「かな」")
                                           << QByteArray("日本語の文です。\n二行目「かな」");
        QTest::newRow("Ctrl+C, Japanese") << true << QByteArray("ぬかろっぷ\r\n漢字") << QByteArray("ぬかろっぷ\n漢字");
        // clang-format on
    }
    void copiedTextReadByXclip()
    {
        QFETCH(bool, key);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        MainWindow &w = h->w();
        h->setText(text.toStdString());
        // Copying takes the selection, so the whole text is selected first.
        w.All_Get_Click();
        if (key)
            QTest::keyClick(h->c().EdTxt, Qt::Key_C, Qt::ControlModifier);
        else
            QTest::mouseClick(h->c().clipcopy, Qt::LeftButton);
        // This process owns the clipboard here, so the check shows what was put there. Only the
        // xclip read below goes through the X server.
        QTRY_COMPARE_WITH_TIMEOUT(board()->text(), QString::fromUtf8(expected), Timeout);

        QByteArray read;
        readWithXclip(read);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(read, expected);
        // The line breaks are converted in the copy alone; the edit area keeps its CR LF.
        QCOMPARE(QByteArray::fromStdString(h->text()), text);
    }

    void textFromXclipPasted_data()
    {
        // clang-format off
        QTest::addColumn<bool>("key");
        QTest::addColumn<QByteArray>("put");
        QTest::addColumn<QByteArray>("inserted");
        // LF, CR and CR LF each become one CR LF. The pair must be taken as one break, or z would
        // be followed by an empty line.
        QTest::newRow("toolbar, mixed breaks") << false << QByteArray("x\ny\rz\r\nw") << QByteArray("x\r\ny\r\nz\r\nw");
        QTest::newRow("toolbar, Japanese") << false << QByteArray("一行目\n二行目「全角」\n")
                                           << QByteArray("一行目\r\n二行目「全角」\r\n");
        QTest::newRow("Ctrl+V, Japanese") << true << QByteArray("貼り付け\nテスト") << QByteArray("貼り付け\r\nテスト");
        // clang-format on
    }
    void textFromXclipPasted()
    {
        QFETCH(bool, key);
        QFETCH(QByteArray, put);
        QFETCH(QByteArray, inserted);
        h->setText("前後");
        // The offset counts characters, so 1 puts the caret between 前 and 後.
        h->edit().setSelectionStart(1);

        XclipOwner xclip;
        // With -quiet xclip stays in the foreground. Otherwise it would go on in a background
        // child that XclipOwner could not stop.
        xclip.process.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-i", "-quiet"});
        QVERIFY2(xclip.process.waitForStarted(Timeout), qPrintable(xclip.process.errorString()));
        xclip.process.write(put);
        // xclip reads its input to the end before it offers the text, so without this the wait
        // below would time out.
        xclip.process.closeWriteChannel();
        // Qt learns of the new owner through an X event; wait until it sees xclip's text.
        QTRY_COMPARE_WITH_TIMEOUT(board()->text(), QString::fromUtf8(put), Timeout);

        if (key)
            QTest::keyClick(h->c().EdTxt, Qt::Key_V, Qt::ControlModifier);
        else
            QTest::mouseClick(h->c().clippaste, Qt::LeftButton);
        // Both neighbours are compared too, which shows that the paste went in at the caret and
        // replaced nothing.
        QCOMPARE(QByteArray::fromStdString(h->text()), QByteArray("前") + inserted + QByteArray("後"));
    }
};

NUKA_TEST_MAIN(X11ClipboardTest)
#include "clipboard_test.moc"
