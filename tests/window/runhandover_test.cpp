// How a run goes into the edit area: every way of handing it over gives the model's text and
// caret, is one undo step that Ctrl+Z and Ctrl+Y replay exactly, and tells QScintilla's
// listeners once, with Scintilla's notifications back on afterwards.
#include "ReferenceRun.h"
#include "TestMain.h"
#include "WindowHarness.h"
#include "change/RunCommand.h"
#include "edit/KeyField.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <random>

namespace {

using Sci = QsciScintillaBase;

const change::Handover kWays[] = {change::kOneSpan, change::kEachOccurrence, change::kGrouped, change::kWholeText,
                                  // small pieces, so that one run makes groups of every kind
                                  change::Handover{3, 8}};

std::u32string codePoints(const std::string &s)
{
    return reference::decodeUtf8(s).value();
}

std::string escaped(const std::string &s)
{
    std::string out;
    for (char c : s)
        out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

}  // namespace

class RunHandoverTest : public QObject {
    Q_OBJECT
private slots:
    void everyWayGivesTheModelsResult()
    {
        WindowHarness h;
        EditArea &e = h.edit();
        std::mt19937 rng(4711);
        const char *const alphabet[] = {"a", "b", "あ", "\r", "\n"};
        auto randomText = [&](std::size_t maxLength) {
            std::string s;
            for (std::size_t n = rng() % (maxLength + 1); n > 0; --n)
                s += alphabet[rng() % std::size(alphabet)];
            return s;
        };
        int runs = 0;
        for (int round = 0; round < 300; ++round) {
            const std::string text = randomText(40);
            std::string needle = randomText(3);
            if (needle.empty())
                needle = "a";
            // Now and then a replacement that contains the search string.
            const std::string replacement = rng() % 4 == 0 ? needle + randomText(1) : randomText(3);
            const reference::Outcome model = reference::run(codePoints(text), codePoints(needle),
                                                            codePoints(replacement));
            for (const change::Handover &how : kWays) {
                h.setText(text);
                e.setSelectionStart(0);
                const size_t count = change::runChange(e, QString::fromStdString(needle),
                                                       QString::fromStdString(replacement), how);
                const QByteArray context = QByteArray::fromStdString("text '" + escaped(text) + "' needle '"
                                                                     + escaped(needle) + "' replacement '"
                                                                     + escaped(replacement) + "'");
                QVERIFY2(h.text() == reference::encodeUtf8(model.text), context);
                QVERIFY2(count == model.count, context);
                if (count == 0)
                    continue;
                ++runs;
                // Character offsets go through Scintilla's index of the lines; it must still agree.
                QVERIFY2(e.characterCount() == int64_t(model.text.size()), context);
                QVERIFY2(e.selectionStart() == int64_t(model.caret), context);
                QVERIFY2(e.selectionLength() == 0, context);
                e.undo();
                QVERIFY2(h.text() == text, context);
                QVERIFY2(e.characterCount() == int64_t(codePoints(text).size()), context);
                QVERIFY2(!e.isUndoAvailable(), context);
                e.redo();
                QVERIFY2(h.text() == reference::encodeUtf8(model.text), context);
                QVERIFY2(e.characterCount() == int64_t(model.text.size()), context);
            }
        }
        // The generator must really exercise the runs.
        QVERIFY(runs > 400);
    }

    // A run of many occurrences builds the new text in parts on several cores, each giving back
    // the memory of the occurrences it has used: every part must still find where it starts.
    void aLargeWholeTextRunIsExact()
    {
        WindowHarness h;
        EditArea &e = h.edit();
        std::mt19937 rng(99);
        std::string text, expected;
        std::size_t occurrences = 0;
        for (int line = 0; line < 30000; ++line) {
            for (unsigned k = rng() % 4; k > 0; --k) {
                const std::string gap(rng() % 5, rng() % 2 ? 'x' : 'b');
                text += gap + "ab";
                expected += gap + "X";
                ++occurrences;
            }
            text += "\r\n";
            expected += "\r\n";
        }
        QVERIFY(occurrences > 40000);
        h.setText(text);
        QCOMPARE(change::runChange(e, "ab", "X", change::kWholeText), occurrences);
        QVERIFY(h.text() == expected);
        e.undo();
        QVERIFY(h.text() == text);
        e.redo();
        QVERIFY(h.text() == expected);
    }

    void listenersHearOnceAndNotificationsComeBack_data()
    {
        // clang-format off
        QTest::addColumn<int>("way");
        for (int i = 0; i < int(std::size(kWays)); ++i)
            QTest::newRow(std::to_string(i).c_str()) << i;
        // clang-format on
    }
    void listenersHearOnceAndNotificationsComeBack()
    {
        QFETCH(int, way);
        const change::Handover how = kWays[way];
        WindowHarness h;
        EditArea &e = h.edit();
        std::string text;
        for (int i = 0; i < 50; ++i)
            text += "ab ab\r\n";
        h.setText(text);
        e.viewport()->repaint();
        const long mask = e.SendScintilla(Sci::SCI_GETMODEVENTMASK);
        QSignalSpy textChanged(&e, &QsciScintilla::textChanged);
        QSignalSpy linesChanged(&e, &QsciScintilla::linesChanged);

        // The signals come with the update that follows a change; a paint brings it.
        auto settle = [&e] { e.viewport()->repaint(); };
        QCOMPARE(change::runChange(e, "ab", "X", how), size_t(100));
        settle();
        QCOMPARE(textChanged.count(), 1);
        QCOMPARE(linesChanged.count(), 0);
        QCOMPARE(e.SendScintilla(Sci::SCI_GETMODEVENTMASK), mask);

        // Joining the lines changes their count: said once as well.
        QCOMPARE(change::runChange(e, "\r\n", "/", how), size_t(50));
        settle();
        QCOMPARE(textChanged.count(), 2);
        QCOMPARE(linesChanged.count(), 1);

        QTest::keyClick(&e, Qt::Key_Z, Qt::ControlModifier);
        settle();
        QCOMPARE(textChanged.count(), 3);
        QCOMPARE(linesChanged.count(), 2);
        QCOMPARE(e.SendScintilla(Sci::SCI_GETMODEVENTMASK), mask);
        QTest::keyClick(&e, Qt::Key_Z, Qt::ControlModifier);
        settle();
        QCOMPARE(h.text(), text);
        QCOMPARE(textChanged.count(), 4);
        QTest::keyClick(&e, Qt::Key_Y, Qt::ControlModifier);
        settle();
        QCOMPARE(textChanged.count(), 5);
        QCOMPARE(e.SendScintilla(Sci::SCI_GETMODEVENTMASK), mask);

        // An ordinary edit afterwards is heard as usual, once per change.
        QTest::keyClick(&e, Qt::Key_Q);
        settle();
        QCOMPARE(textChanged.count(), 6);
        QTest::keyClick(&e, Qt::Key_Z, Qt::ControlModifier);
        settle();
        QCOMPARE(textChanged.count(), 7);
        // A paint with no change in between says nothing.
        settle();
        QCOMPARE(textChanged.count(), 7);
    }

    void typingAfterARunIsAnUndoStepOfItsOwn()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        const std::string before = "ab\r\nxab\r\n";
        h.setText(before);
        h.c().Op_Str[0]->setChecked(true);
        h.c().FindTxt->setText("ab");
        h.c().ComTxt->setText("Y");
        w.ok_Click();
        QCOMPARE(h.text(), std::string("Y\r\nxY\r\n"));
        QTest::keyClicks(h.c().EdTxt, "zz");
        QCOMPARE(h.text(), std::string("Y\r\nxYzz\r\n"));
        QTest::keyClick(h.c().EdTxt, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(h.text(), std::string("Y\r\nxY\r\n"));
        QTest::keyClick(h.c().EdTxt, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(h.text(), before);
        QVERIFY(!h.c().EdTxt->isUndoAvailable());
    }
};

NUKA_TEST_MAIN(RunHandoverTest)
#include "runhandover_test.moc"
