// The find row in the window: the option pair, Enter in the search field, and what a run leaves.
#include "TestMain.h"
#include "WindowHarness.h"
#include "edit/KeyField.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

class RunTest : public QObject {
    Q_OBJECT
private slots:
    void optionPair()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        QTest::mouseClick(w.Op_Str[0], Qt::LeftButton);
        QCOMPARE(w.changeMode(), int16_t(0));
        QVERIFY(w.ComTxt->isVisible());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.ComTxt));
        QTest::keyClicks(w.ComTxt, "XY");
        w.FindTxt->setFocus();
        QTest::mouseClick(w.Op_Str[1], Qt::LeftButton);
        QCOMPARE(w.changeMode(), int16_t(1));
        QVERIFY(!w.ComTxt->isVisible());
        // Choosing delete does not move the focus (the click itself gave it to the option).
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.Op_Str[1]));
        QTest::mouseClick(w.Op_Str[0], Qt::LeftButton);
        QCOMPARE(w.ComTxt->text(), QStringLiteral("XY"));
    }

    void deleteAtStartAndReplace()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        h.setText("xabyab\r\n");
        w.FindTxt->setText("ab");
        w.ComTxt->setText("unused");
        QTest::mouseClick(w.ok, Qt::LeftButton);
        QCOMPARE(h.text(), std::string("xy\r\n"));
        // The caret stands where the last deleted occurrence began; nothing selected.
        QCOMPARE(w.EdTxt->selectionStart(), int64_t(2));
        QCOMPARE(w.EdTxt->selectionLength(), int64_t(0));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.EdTxt));

        w.Op_Str[0]->setChecked(true);
        h.setText("あaあa");
        w.FindTxt->setText("あ");
        w.ComTxt->setText("いい");
        w.ok_Click();
        QCOMPARE(h.text(), std::string("いいaいいa"));
        QCOMPARE(w.EdTxt->selectionStart(), int64_t(5));
        QCOMPARE(w.EdTxt->selectionLength(), int64_t(0));
    }

    void enterInTheSearchField_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier);
        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier);
        QTest::newRow("Alt+Enter") << int(Qt::Key_Return) << int(Qt::AltModifier);
    }
    void enterInTheSearchField()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        WindowHarness h;
        MainWindow &w = h.w();
        h.setText("a-b-c");
        w.FindTxt->setFocus();
        QTest::keyClicks(w.FindTxt, "-");
        QTest::keyClick(w.FindTxt, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(h.text(), std::string("abc"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.EdTxt));
        // The search string stays as typed.
        QCOMPARE(w.FindTxt->text(), QStringLiteral("-"));
    }

    void enterInTheReplacementFieldStartsNoRun()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        h.setText("a-b");
        w.FindTxt->setText("-");
        w.Op_Str[0]->setChecked(true);
        QTest::keyClick(w.ComTxt, Qt::Key_Return);
        QCOMPARE(h.text(), std::string("a-b"));
    }

    void runThatFindsNothingKeepsTextAndSelection_data()
    {
        QTest::addColumn<QString>("find");
        QTest::newRow("not there") << QStringLiteral("zz");
        QTest::newRow("other case") << QStringLiteral("A");
        QTest::newRow("full width") << QStringLiteral("ａ");
        QTest::newRow("empty search string") << QString();
    }
    void runThatFindsNothingKeepsTextAndSelection()
    {
        QFETCH(QString, find);
        WindowHarness h;
        MainWindow &w = h.w();
        h.setText("abc\r\nabc");
        w.EdTxt->setSelectionStart(1);
        w.EdTxt->setSelectionLength(4);
        w.FindTxt->setText(find);
        w.FindTxt->setFocus();
        w.ok_Click();
        QCOMPARE(h.text(), std::string("abc\r\nabc"));
        QCOMPARE(w.EdTxt->selectionStart(), int64_t(1));
        QCOMPARE(w.EdTxt->selectionLength(), int64_t(4));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.EdTxt));
        QVERIFY(!w.EdTxt->isUndoAvailable());
    }

    void theRunIsOneUndoStepAndTouchesNoDocumentState()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        const std::string before = "ab-ab-ab\r\nab";
        h.setText(before);
        w.document.txtRam = before;
        w.document.LoadFileName = "/tmp/current.txt";
        w.cmd_Save->setEnabled(true);
        w.Op_Str[0]->setChecked(true);
        w.FindTxt->setText("ab");
        w.ComTxt->setText("X");
        w.ok_Click();
        QCOMPARE(h.text(), std::string("X-X-X\r\nX"));
        QCOMPARE(w.document.txtRam, before);
        QCOMPARE(w.document.LoadFileName, QStringLiteral("/tmp/current.txt"));
        QVERIFY(w.cmd_Save->isEnabled());
        QTest::keyClick(w.EdTxt, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(h.text(), before);
        QVERIFY(!w.EdTxt->isUndoAvailable());
        QTest::keyClick(w.EdTxt, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(h.text(), std::string("X-X-X\r\nX"));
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
        w.FindTxt->setText("target");
        w.ok_Click();
        const long firstVisible = w.EdTxt->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
        const long onScreen = w.EdTxt->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN);
        QVERIFY2(firstVisible <= 2000 && 2000 < firstVisible + onScreen, qPrintable(QString::number(firstVisible)));
    }
};

NUKA_TEST_MAIN(RunTest)
#include "run_test.moc"
