// New and the close guard: when they ask, what they change, and the focus.
#include "TestMain.h"
#include "WindowHarness.h"
#include "document/Guards.h"
#include "edit/KeyField.h"
#include "texts.h"

#include <QCloseEvent>
#include <QPushButton>

using platform::Answer;
using platform::AskedDialog;
using platform::Icon;

// Checks when the New command and the close guard ask before text is lost, and what each answer
// leaves behind. Two table-driven tests call the guard functions directly with byte strings; the
// others each build a fresh window and go through its handlers. Those that expect a Yes queue it
// before triggering the handler, then read back the recorded questions, the text, the current file
// name, the Save button or the focus. The close guard compares the text with a reference copy held
// by the document, while New looks at the text alone.
class GuardsTest : public QObject {
    Q_OBJECT
private slots:
    // The expected values follow two rules: empty text never asks, whatever the reference holds,
    // and other text asks as soon as one byte differs. Letter case, character width and line-break
    // style therefore all count as changes.
    void closeAsks_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("reference");
        QTest::addColumn<bool>("asks");
        QTest::newRow("empty text") << QByteArray() << QByteArray("saved") << false;
        QTest::newRow("empty text, empty reference") << QByteArray() << QByteArray() << false;
        QTest::newRow("equal") << QByteArray("abc\r\n") << QByteArray("abc\r\n") << false;
        QTest::newRow("a space") << QByteArray(" ") << QByteArray() << true;
        QTest::newRow("a line break") << QByteArray("\r\n") << QByteArray() << true;
        QTest::newRow("letter case") << QByteArray("Abc") << QByteArray("abc") << true;
        QTest::newRow("width of one character") << QByteArray("ａbc") << QByteArray("abc") << true;
        // Only the line break differs, four bytes against three, so a comparison that normalised
        // line ends would fail here.
        QTest::newRow("one line break") << QByteArray("a\r\nb") << QByteArray("a\nb") << true;
        QTest::newRow("longer") << QByteArray("abcd") << QByteArray("abc") << true;
        QTest::newRow("shorter") << QByteArray("ab") << QByteArray("abc") << true;
        // The explicit length 3 keeps the bytes after the NUL. Without it both arrays would end at
        // "a" and compare equal, and the row could not show that the last byte is compared.
        QTest::newRow("NUL inside") << QByteArray("a\0b", 3) << QByteArray("a\0c", 3) << true;
        // clang-format on
    }
    void closeAsks()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, reference);
        QFETCH(bool, asks);
        // Pointer and size are passed together so that the view doesn't stop at a NUL inside the
        // text.
        QCOMPARE(guards::closeAsks(std::string_view(text.constData(), text.size()),
                                   std::string_view(reference.constData(), reference.size())),
                 asks);
    }

    // There is no reference column, because newAsks takes only the text: a single space is enough
    // to ask.
    void newAsksWheneverThereIsText_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("asks");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("a space") << QByteArray(" ") << true;
        QTest::newRow("a line break") << QByteArray("\r\n") << true;
        QTest::newRow("text") << QByteArray("あ") << true;
        // clang-format on
    }
    void newAsksWheneverThereIsText()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, asks);
        QCOMPARE(guards::newAsks(std::string_view(text.constData(), text.size())), asks);
    }

    void newOnEmptyChangesOnlyFocus()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        const QString current = h.openedFile("");
        // The focus starts outside the edit area, so the last check passes only if the command
        // moves it there.
        h.c().FindTxt->setFocus();
        w.cmd_New_Click();
        QVERIFY(h.dialogs.asked.empty());
        QCOMPARE(h.document().LoadFileName, current);
        QVERIFY(h.c().cmd_Save->isEnabled());
        // The cast gives both sides the type QWidget*, which QCOMPARE needs to compare them.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(h.c().EdTxt));
    }

    void newAnsweredNoChangesNothing()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        const QString current = h.openedFile("same\r\n");
        h.c().FindTxt->setFocus();
        h.dialogs.answers = {Answer::No};
        w.cmd_New_Click();
        // It asks although the text equals the reference copy.
        QCOMPARE(h.dialogs.asked.size(), size_t(1));
        QCOMPARE(h.dialogs.asked[0].text, QStringLiteral("すべて消えてしまいますが、\rよろしいですか？"));
        QCOMPARE(h.dialogs.asked[0].icon, Icon::Information);
        // No is the default here, whereas the close question defaults to Yes.
        QCOMPARE(h.dialogs.asked[0].defaultButton, Answer::No);
        QCOMPARE(h.text(), std::string("same\r\n"));
        QCOMPARE(h.document().LoadFileName, current);
        QVERIFY(h.c().cmd_Save->isEnabled());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(h.c().EdTxt));
    }

    void newAnsweredYesEmptiesAndCanBeUndone()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        h.openedFile("saved\r\ntext\r\n");
        h.dialogs.answers = {Answer::Yes};
        w.cmd_New_Click();
        QVERIFY(h.c().EdTxt->bytes().empty());
        QVERIFY(h.document().LoadFileName.isEmpty());
        QVERIFY(!h.c().cmd_Save->isEnabled());
        // New leaves the reference copy alone. The close guard stays quiet afterwards because the
        // text is empty, not because the two match.
        QCOMPARE(h.document().txtRam, std::string("saved\r\ntext\r\n"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(h.c().EdTxt));
        // Closing right after asks nothing.
        QVERIFY(w.Form_QueryUnload());
        QCOMPARE(h.dialogs.asked.size(), size_t(1));
        // Ctrl+Z brings the text back; the current file stays cleared.
        QTest::keyClick(h.c().EdTxt, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(h.text(), std::string("saved\r\ntext\r\n"));
        QVERIFY(h.document().LoadFileName.isEmpty());
        QVERIFY(!h.c().cmd_Save->isEnabled());
    }

    // After New the reference is still "ab\r\n", so typing a, b and Return rebuilds the same bytes
    // and the question no longer comes. This also relies on Return inserting CR LF.
    void typingBackTheSavedTextQuietsTheGuard()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        h.openedFile("ab\r\n");
        // New uses up this single Yes, so the queue is empty when the close guard asks next.
        h.dialogs.answers = {Answer::Yes};
        w.cmd_New_Click();
        QTest::keyClicks(h.c().EdTxt, "a");
        QVERIFY(!w.Form_QueryUnload());  // "a" differs: asked, answered No (nothing queued)
        QTest::keyClicks(h.c().EdTxt, "b");
        QTest::keyClick(h.c().EdTxt, Qt::Key_Return);
        // Counted after the questions from New and from "a", so the final comparison covers the
        // second close attempt alone.
        const size_t askedBefore = h.dialogs.asked.size();
        QVERIFY(w.Form_QueryUnload());
        QCOMPARE(h.dialogs.asked.size(), askedBefore);
    }

    void closeQuestionKeepsEverythingOnNo()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        const QString current = h.openedFile("saved\r\n");
        h.setText("edited");
        // A start and length other than zero, so that a selection reset by the guard would show.
        h.c().EdTxt->setSelectionStart(1);
        h.c().EdTxt->setSelectionLength(3);
        h.c().FindTxt->setFocus();
        h.dialogs.answers = {Answer::No};
        // A QCloseEvent starts out accepted, so finding it not accepted proves that the window
        // refused the close.
        QCloseEvent e;
        QApplication::sendEvent(&w, &e);
        QVERIFY(!e.isAccepted());
        QCOMPARE(h.dialogs.asked.size(), size_t(1));
        QCOMPARE(h.dialogs.asked[0].text, QStringLiteral("文書を保存していません。\r本当に終了してよろしいですか？"));
        QCOMPARE(h.dialogs.asked[0].icon, Icon::Warning);
        QCOMPARE(h.dialogs.asked[0].defaultButton, Answer::Yes);
        QCOMPARE(h.text(), std::string("edited"));
        QCOMPARE(h.c().EdTxt->selectionStart(), int64_t(1));
        QCOMPARE(h.c().EdTxt->selectionLength(), int64_t(3));
        QCOMPARE(h.document().LoadFileName, current);
        QVERIFY(h.c().cmd_Save->isEnabled());
        // The guard does not move the focus.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(h.c().FindTxt));

        h.dialogs.answers = {Answer::Yes};
        // A new event is needed, since the first one is already marked as ignored.
        QCloseEvent again;
        QApplication::sendEvent(&w, &again);
        QVERIFY(again.isAccepted());
    }

    // sessionEnding returns true to cancel the log-out, the reverse of Form_QueryUnload, where
    // true lets the close go on. Its argument says whether the user may be asked.
    void sessionEnd()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        h.setText("edited");
        // With interaction: the same question; No cancels the log-out.
        h.dialogs.answers = {Answer::No};
        QVERIFY(w.sessionEnding(true));
        h.dialogs.answers = {Answer::Yes};
        QVERIFY(!w.sessionEnding(true));
        QCOMPARE(h.dialogs.asked.size(), size_t(2));
        // Without interaction: no question and no cancel.
        QVERIFY(!w.sessionEnding(false));
        QCOMPARE(h.dialogs.asked.size(), size_t(2));
        // Nothing unsaved: no question either way.
        h.openedFile("edited\r\n");
        // Text and reference are equal now, so even with interaction allowed the count stays at
        // two.
        QVERIFY(!w.sessionEnding(true));
        QCOMPARE(h.dialogs.asked.size(), size_t(2));
    }
};

NUKA_TEST_MAIN(GuardsTest)
#include "guards_test.moc"
