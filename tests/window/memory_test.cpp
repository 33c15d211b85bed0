// Every command and edit when memory runs out: each large allocation of the command fails in turn,
// as it does under an address-space limit, and the command either completes or leaves the text,
// the reference copy, the current file, the Save state, the undo history and the clipboard exactly
// as they were, with one message. The program never ends on it and keeps working.
#include "FailingAllocations.h"
#include "TestMain.h"
#include "WindowHarness.h"
#include "edit/KeyField.h"
#include "texts.h"

#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <climits>
#include <functional>

using platform::AskedDialog;

namespace {

using Sci = QsciScintillaBase;

// Large enough that the document's buffer, its line index, the run's plan and the clipboard's
// copies are all "large"; small enough for a test.
constexpr std::size_t kLarge = 128 * 1024;

// The document's text, and the bytes of its file in CP932.
struct Document {
    std::string text;
    std::string cp932;
};
Document documentText()
{
    Document d;
    for (int i = 0; d.text.size() < (3u << 20); ++i) {
        const std::string rest = std::to_string(i) + " memory runs out\r\n";
        d.text += "メモリの足りない文書 " + rest;
        d.cp932 += "\x83\x81\x83\x82\x83\x8a\x82\xcc\x91\xab\x82\xe8\x82\xc8\x82\xa2\x95\xb6\x8f\x91 " + rest;
    }
    return d;
}

QString bigClipboardText()
{
    QString s;
    for (int i = 0; s.size() < 400000; ++i)
        s += QStringLiteral("貼り付ける行 %1 pasted\n").arg(i);
    return s;
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Everything a command may change, and what one undo step then gives.
struct State {
    std::string text;
    document::ReferenceCopy reference;
    QString file;
    bool saveEnabled = false;
    QString clipboard;
    QByteArray onDisk;
    long selectionStart = 0;  // bytes
    long selectionEnd = 0;
    std::string afterUndo;

    bool operator==(const State &) const = default;
};

struct Case {
    const char *name;
    std::function<void(WindowHarness &)> prepare;  // after the common set-up, without failures
    std::function<void(WindowHarness &)> command;
};

void selectMiddle(WindowHarness &h)
{
    h.edit().setSelectionStart(1000);
    h.edit().setSelectionLength(400000);
}

void replaceRun(WindowHarness &h, const char *find, const char *with)
{
    h.c().Op_Str[0]->setChecked(true);
    h.c().FindTxt->setText(QString::fromUtf8(find));
    h.c().ComTxt->setText(QString::fromUtf8(with));
    h.w().ok_Click();
}

}  // namespace

class MemoryTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    Document m_document = documentText();

    QString file() const { return dir.filePath(QStringLiteral("current.txt")); }

    // A window with a CP932 file open, an edit made since (so there is an undo history), and the
    // clipboard holding text of another program. The file is the same for every window, so that
    // their states compare.
    void setUp(WindowHarness &h)
    {
        QFile f(file());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(m_document.cp932.data(), qint64(m_document.cp932.size())), qint64(m_document.cp932.size()));
        f.close();
        h.dialogs.fileNames = {file()};
        h.w().cmd_Open_Click();
        QCOMPARE(h.dialogs.asked.size(), size_t(1));
        QVERIFY(h.text() == m_document.text);
        QCOMPARE(h.document().format.encoding, document::Encoding::Cp932);
        h.edit().setSelectionStart(0);
        QTest::keyClicks(h.c().EdTxt, QStringLiteral("edited "));
        QGuiApplication::clipboard()->setText(QStringLiteral("another program's text"));
        h.dialogs.asked.clear();
    }

    State capture(WindowHarness &h)
    {
        State s{h.text(),
                h.document().txtRam,
                h.document().LoadFileName,
                h.c().cmd_Save->isEnabled(),
                QGuiApplication::clipboard()->text(),
                readBytes(file()),
                h.edit().SendScintilla(Sci::SCI_GETSELECTIONSTART),
                h.edit().SendScintilla(Sci::SCI_GETSELECTIONEND),
                {}};
        h.edit().undo();
        s.afterUndo = h.text();
        return s;
    }

    void runCase(const Case &c)
    {
        // The command without failures: what "completed" means, and how many large
        // allocations it makes.
        State before, completed;
        int large = 0;
        {
            WindowHarness h;
            setUp(h);
            c.prepare(h);
            h.dialogs.asked.clear();
            {
                failing::Allocations counting(kLarge, INT_MAX);
                c.command(h);
                large = counting.large();
            }
            QVERIFY2(h.dialogs.asked.empty() || h.dialogs.asked.back().kind != AskedDialog::Message,
                     qPrintable(QStringLiteral("the command failed without failures: ")
                                + (h.dialogs.asked.empty() ? QString() : h.dialogs.asked.back().text)));
            completed = capture(h);
        }
        {
            // Undo of the state before, for comparing.
            WindowHarness h;
            setUp(h);
            c.prepare(h);
            before = capture(h);
        }
        QVERIFY2(large > 0, qPrintable(QStringLiteral("%1 makes no large allocation").arg(QLatin1String(c.name))));
        for (const failing::Mode mode : {failing::Mode::UntilReserveGiven, failing::Mode::Always}) {
            // With nothing but the reserve left, every allocation in turn; with nothing at all,
            // the first (the command must then refuse before it changes anything).
            const int trials = mode == failing::Mode::Always ? 1 : large;
            for (int skip = 0; skip < trials; ++skip) {
                WindowHarness h;
                setUp(h);
                c.prepare(h);
                h.dialogs.asked.clear();
                {
                    failing::Allocations failing(kLarge, skip, mode);
                    c.command(h);
                }
                const auto &asked = h.dialogs.asked;
                const bool told = !asked.empty() && asked.back().kind == AskedDialog::Message;
                const State after = capture(h);
                const QString where = QStringLiteral("%1: large allocation %2 of %3 failed%4")
                                          .arg(QLatin1String(c.name))
                                          .arg(skip + 1)
                                          .arg(large)
                                          .arg(mode == failing::Mode::Always ? " (and every later one)" : "");
                if (after == completed) {
                    QVERIFY2(!told, qPrintable(where + ": completed, yet a message was shown"));
                } else {
                    QVERIFY2(after == before, qPrintable(where + ": neither completed nor unchanged"));
                    QVERIFY2(told && asked.size() <= 2, qPrintable(where + ": unchanged but not told in one message"));
                    const QString text = asked.back().text;
                    QVERIFY2(text == texts::outOfMemory() || text.endsWith(texts::memoryShort()),
                             qPrintable(where + ": message " + text));
                }
                // The program goes on working.
                h.edit().setSelectionStart(0);
                h.edit().setSelectionLength(0);
                QTest::keyClick(h.c().EdTxt, Qt::Key_Q);
                QVERIFY2(h.text().front() == 'q', qPrintable(where + ": typing afterwards does nothing: "
                                                             + QString::fromStdString(h.text().substr(0, 20))
                                                             + (asked.empty() ? QString() : asked.back().text)));
            }
        }
    }

private slots:
    void commandsCompleteOrChangeNothing_data()
    {
        // clang-format off
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(cases().size()); ++i)
            QTest::newRow(cases()[std::size_t(i)].name) << i;
        // clang-format on
    }
    void commandsCompleteOrChangeNothing()
    {
        QFETCH(int, index);
        runCase(cases()[std::size_t(index)]);
    }

private:
    std::vector<Case> cases()
    {
        auto nothing = [](WindowHarness &) {};
        return {
            {"run, shorter", nothing, [](WindowHarness &h) { replaceRun(h, "memory", "M"); }},
            {"run, longer", nothing, [](WindowHarness &h) { replaceRun(h, "memory", "a great deal of memory"); }},
            {"run, new lines", nothing, [](WindowHarness &h) { replaceRun(h, " runs", "\r\nruns"); }},
            {"undo of a run", [](WindowHarness &h) { replaceRun(h, "memory", "M"); },
             [](WindowHarness &h) { QTest::keyClick(h.c().EdTxt, Qt::Key_Z, Qt::ControlModifier); }},
            {"redo of a run",
             [](WindowHarness &h) {
                 replaceRun(h, "memory", "M");
                 h.edit().undo();
             },
             [](WindowHarness &h) { QTest::keyClick(h.c().EdTxt, Qt::Key_Y, Qt::ControlModifier); }},
            // A fresh document has no index of characters yet; select all makes it.
            {"select all", [](WindowHarness &h) { h.setText(h.text()); },
             [](WindowHarness &h) { h.w().All_Get_Click(); }},
            {"cut", selectMiddle, [](WindowHarness &h) { h.w().clipcut_Click(); }},
            {"copy", selectMiddle, [](WindowHarness &h) { h.w().clipcopy_Click(); }},
            {"paste", [](WindowHarness &) { QGuiApplication::clipboard()->setText(bigClipboardText()); },
             [](WindowHarness &h) { h.w().clippaste_Click(); }},
            {"Ctrl+V", [](WindowHarness &) { QGuiApplication::clipboard()->setText(bigClipboardText()); },
             [](WindowHarness &h) { QTest::keyClick(h.c().EdTxt, Qt::Key_V, Qt::ControlModifier); }},
            {"Ctrl+X", selectMiddle,
             [](WindowHarness &h) { QTest::keyClick(h.c().EdTxt, Qt::Key_X, Qt::ControlModifier); }},
            {"drop", nothing, [](WindowHarness &h) { dropText(h.c().EdTxt->viewport(), bigClipboardText()); }},
            // The buffer is full after the paste: the next key needs it to grow.
            {"typing into a full buffer",
             [](WindowHarness &h) {
                 // Straight into the component, past the room the load left.
                 std::string fill;
                 while (fill.size() < 65000)
                     fill += "fill\r\n";
                 h.edit().SendScintilla(Sci::SCI_APPENDTEXT, fill.size(), fill.c_str());
             },
             [](WindowHarness &h) { QTest::keyClick(h.c().EdTxt, Qt::Key_T); }},
            {"new", [](WindowHarness &h) { h.dialogs.answers = {platform::Answer::Yes}; },
             [](WindowHarness &h) { h.w().cmd_New_Click(); }},
            {"save", nothing, [](WindowHarness &h) { h.w().cmd_Save_Click(); }},
            {"save as", [this](WindowHarness &h) { h.dialogs.fileNames = {file()}; },
             [](WindowHarness &h) { h.w().cmd_SaveAs_Click(); }},
        };
    }
};

NUKA_TEST_MAIN(MemoryTest)
#include "memory_test.moc"
