// The find row in the window: the option pair, Enter in the search field, and what a run leaves.
#include "TestMain.h"
#include "WindowHarness.h"
#include "edit/KeyField.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <tuple>

// Every test builds its own WindowHarness, so no text, option or undo history passes from one test
// to the next. A test fills FindTxt and ComTxt, starts the run through the ok button, ok_Click or
// Enter, and then compares the text with the caret, focus or undo state. Op_Str[0] chooses replace
// and Op_Str[1] delete. A fresh window starts in delete, and several tests rely on that by setting
// no option.
class RunTest : public QObject {
    Q_OBJECT
private slots:
    void optionPair()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        QTest::mouseClick(h.c().Op_Str[0], Qt::LeftButton);
        QCOMPARE(w.changeMode(), change::Mode::Replace);
        QVERIFY(h.c().ComTxt->isVisible());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(h.c().ComTxt));
        QTest::keyClicks(h.c().ComTxt, "XY");
        // Focus starts in a field that neither option shows or hides, so the focus check below
        // sees only what the click did.
        h.c().FindTxt->setFocus();
        QTest::mouseClick(h.c().Op_Str[1], Qt::LeftButton);
        QCOMPARE(w.changeMode(), change::Mode::Delete);
        QVERIFY(!h.c().ComTxt->isVisible());
        // Choosing delete does not move the focus (the click itself gave it to the option).
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(h.c().Op_Str[1]));
        QTest::mouseClick(h.c().Op_Str[0], Qt::LeftButton);
        // Hiding the replacement field must not clear it: the text typed before the switch to
        // delete is back when replace is chosen again.
        QCOMPARE(h.c().ComTxt->text(), QStringLiteral("XY"));
    }

    void deleteAtStartAndReplace()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        h.setText("xabyab\r\n");
        h.c().FindTxt->setText("ab");
        // In delete mode the run has to ignore this field. If it were used, the result would be
        // "xunusedyunused".
        h.c().ComTxt->setText("unused");
        QTest::mouseClick(h.c().ok, Qt::LeftButton);
        // The second "ab" began at 4 in the old text. With the two characters of the first one
        // gone it begins at 2, which is where the caret is expected.
        QCOMPARE(h.text(), std::string("xy\r\n"));
        // The caret stands where the last deleted occurrence began; nothing selected.
        QCOMPARE(h.c().EdTxt->selectionStart(), int64_t(2));
        QCOMPARE(h.c().EdTxt->selectionLength(), int64_t(0));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(h.c().EdTxt));

        // The same window now goes from delete to replace, so this half also covers a second run
        // after a change of option.
        h.c().Op_Str[0]->setChecked(true);
        h.setText("あaあa");
        h.c().FindTxt->setText("あ");
        h.c().ComTxt->setText("いい");
        w.ok_Click();
        QCOMPARE(h.text(), std::string("いいaいいa"));
        // After a replacement the caret stands behind the last inserted text. Offsets count
        // characters: the last いい fills 3 and 4, so the caret is at 5. Counted in UTF-8 bytes it
        // would be 13.
        QCOMPARE(h.c().EdTxt->selectionStart(), int64_t(5));
        QCOMPARE(h.c().EdTxt->selectionLength(), int64_t(0));
    }

    // In a file whose encoding writes 〜 U+301C and ～ U+FF5E as the same bytes they are one
    // character: a search for either finds every one, undo gives each back as it was, and the
    // file saves in its own bytes. ¢ U+00A2 and ￠ U+FFE0 differ in length as well. In a UTF-8
    // file they are two characters, and the search stays exact.
    void familiesAreOneCharacterInLegacyFiles()
    {
        WindowHarness h;
        // EUC-JP reads A1 C1 as U+FF5E; 胤 (B0 FD) keeps the bytes from reading as CP932.
        const QString path = h.openedFile("\xB0\xFD"
                                          "a\xA1\xC1"
                                          "b\r\n");
        // Everything below depends on this detection. Read as another encoding, the two wave forms
        // need not be treated as one character.
        QCOMPARE(h.document().format.encoding, document::Encoding::EucJp);
        // The edit area is given both forms of each pair directly, although the opened bytes could
        // only produce one of them.
        const std::string mixed = "胤a～b〜c¢d￠\r\n";
        h.c().Op_Str[0]->setChecked(true);
        // Each entry holds the search string, the replacement and the expected text. The second
        // matches 〜c although ～c was typed, and leaves the wave before b alone. The third finds ¢,
        // two bytes in UTF-8, with ￠, which has three, so the length of a match must come from the
        // text and not from the search string.
        const std::tuple<const char *, const char *, std::string> runs[] = {
            {"〜", "X", "胤aXbXc¢d￠\r\n"},
            {"～c", "", "胤a～b¢d￠\r\n"},
            {"￠", "円", "胤a～b〜c円d円\r\n"},
        };
        for (const auto &[find, with, after] : runs) {
            h.setText(mixed);
            h.c().FindTxt->setText(QString::fromUtf8(find));
            h.c().ComTxt->setText(QString::fromUtf8(with));
            h.w().ok_Click();
            QCOMPARE(QString::fromStdString(h.text()), QString::fromStdString(after));
            // Undo has to bring back the form that stood at each place. Putting the search string
            // back instead would turn ¢ into ￠.
            h.edit().undo();
            QCOMPARE(h.text(), mixed);
            h.edit().redo();
            QCOMPARE(h.text(), after);
        }
        // The replacement goes in as typed, and both forms are written as the file's 〜.
        h.setText(mixed);
        h.c().FindTxt->setText(QStringLiteral("〜"));
        h.c().ComTxt->setText(QStringLiteral("〜～"));
        h.w().ok_Click();
        // Inserted text is not searched again. Both inserted characters would match the search
        // string, yet two occurrences give exactly two replacements.
        QCOMPARE(h.text(), std::string("胤a〜～b〜～c¢d￠\r\n"));
        h.w().cmd_Save_Click();
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The raw bytes are compared, since reading them back as text would hide which form was
        // written. Both cent signs end up as A1 F1.
        QCOMPARE(saved.readAll(), QByteArray("\xB0\xFD"
                                             "a\xA1\xC1\xA1\xC1"
                                             "b\xA1\xC1\xA1\xC1"
                                             "c\xA1\xF1"
                                             "d\xA1\xF1\r\n"));

        // The window is used again for a UTF-8 file. Replace is still chosen from above, so only
        // the fields need new values.
        h.openedFile("a〜b～c\r\n", QStringLiteral("utf8.txt"));
        QCOMPARE(h.document().format.encoding, document::Encoding::Utf8);
        h.c().FindTxt->setText(QStringLiteral("〜"));
        h.c().ComTxt->setText(QStringLiteral("X"));
        h.w().ok_Click();
        QCOMPARE(h.text(), std::string("aXb～c\r\n"));
    }

    void enterInTheSearchField_data()
    {
        // clang-format off
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier);
        // A held modifier must not turn Enter into something else: every row expects the same run.
        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier);
        QTest::newRow("Alt+Enter") << int(Qt::Key_Return) << int(Qt::AltModifier);
        // clang-format on
    }
    void enterInTheSearchField()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        WindowHarness h;
        h.setText("a-b-c");
        h.c().FindTxt->setFocus();
        QTest::keyClicks(h.c().FindTxt, "-");
        QTest::keyClick(h.c().FindTxt, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // No option was set, so the run deletes, and both hyphens go rather than just the first.
        QCOMPARE(h.text(), std::string("abc"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(h.c().EdTxt));
        // The search string stays as typed.
        QCOMPARE(h.c().FindTxt->text(), QStringLiteral("-"));
    }

    void enterInTheReplacementFieldStartsNoRun()
    {
        WindowHarness h;
        h.setText("a-b");
        h.c().FindTxt->setText("-");
        h.c().Op_Str[0]->setChecked(true);
        QTest::keyClick(h.c().ComTxt, Qt::Key_Return);
        // A run would have removed or replaced the hyphen, so the unchanged text shows that none
        // started.
        QCOMPARE(h.text(), std::string("a-b"));
    }

    void runThatFindsNothingKeepsTextAndSelection_data()
    {
        // clang-format off
        QTest::addColumn<QString>("find");
        QTest::newRow("not there") << QStringLiteral("zz");
        // This row and the next are near misses: the search tells upper from lower case and full
        // width from half width.
        QTest::newRow("other case") << QStringLiteral("A");
        QTest::newRow("full width") << QStringLiteral("ａ");
        // An empty search string counts as not found. It must neither match at every position nor
        // delete the selection.
        QTest::newRow("empty search string") << QString();
        // clang-format on
    }
    void runThatFindsNothingKeepsTextAndSelection()
    {
        QFETCH(QString, find);
        WindowHarness h;
        MainWindow &w = h.w();
        h.setText("abc\r\nabc");
        h.c().EdTxt->setSelectionStart(1);
        // The selection covers "bc" and the CR LF, offsets 1 to 5, so a caret moved by the run or
        // a lost selection would show.
        h.c().EdTxt->setSelectionLength(4);
        h.c().FindTxt->setText(find);
        h.c().FindTxt->setFocus();
        w.ok_Click();
        QCOMPARE(h.text(), std::string("abc\r\nabc"));
        QCOMPARE(h.c().EdTxt->selectionStart(), int64_t(1));
        QCOMPARE(h.c().EdTxt->selectionLength(), int64_t(4));
        // The focus goes to the edit area even when nothing was found.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(h.c().EdTxt));
        // A run without a match must not leave an empty step that Ctrl+Z would appear to ignore.
        QVERIFY(!h.c().EdTxt->isUndoAvailable());
    }

    void theRunIsOneUndoStepAndTouchesNoDocumentState()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        // Four occurrences on two lines: the single Ctrl+Z below has to take back all of them.
        const std::string before = "ab-ab-ab\r\nab\r\n";
        const QString current = h.openedFile(before);
        h.c().Op_Str[0]->setChecked(true);
        h.c().FindTxt->setText("ab");
        h.c().ComTxt->setText("X");
        w.ok_Click();
        QCOMPARE(h.text(), std::string("X-X-X\r\nX\r\n"));
        // The run changes the edit area only. The document keeps the text and the file name it had
        // after loading.
        QCOMPARE(h.document().txtRam, before);
        QCOMPARE(h.document().LoadFileName, current);
        QVERIFY(h.c().cmd_Save->isEnabled());
        QTest::keyClick(h.c().EdTxt, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(h.text(), before);
        QVERIFY(!h.c().EdTxt->isUndoAvailable());
        QTest::keyClick(h.c().EdTxt, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(h.text(), std::string("X-X-X\r\nX\r\n"));
    }

    void caretIsScrolledIntoView()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        std::string text;
        for (int i = 0; i < 2000; ++i)
            text += "line\r\n";
        text += "target\r\n";
        h.setText(text);
        h.c().FindTxt->setText("target");
        w.ok_Click();
        const long firstVisible = h.c().EdTxt->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
        const long onScreen = h.c().EdTxt->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN);
        QVERIFY2(firstVisible <= 2000 && 2000 < firstVisible + onScreen, qPrintable(QString::number(firstVisible)));
    }
};

NUKA_TEST_MAIN(RunTest)
#include "run_test.moc"
