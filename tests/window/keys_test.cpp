// The file commands' keys, from anywhere in the window, behave as the buttons do.
#include "TestMain.h"
#include "WindowHarness.h"
#include "edit/KeyField.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

using platform::AskedDialog;

class KeysTest : public QObject {
    Q_OBJECT
private slots:
    void fileCommandKeys_data()
    {
        // clang-format off
        QTest::addColumn<QString>("focus");
        QTest::newRow("edit area") << "EdTxt";
        QTest::newRow("search field") << "FindTxt";
        QTest::newRow("replacement field") << "ComTxt";
        // clang-format on
    }
    void fileCommandKeys()
    {
        QFETCH(QString, focus);
        WindowHarness h;
        MainWindow &w = h.w();
        // Shows the replacement field, which is hidden at the start and could not take the focus.
        h.c().Op_Str[0]->setChecked(true);
        h.setText("text");
        QWidget *target = w.findChild<QWidget *>(focus);
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);

        QTest::keyClick(target, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(h.dialogs.asked.size(), size_t(1));
        QCOMPARE(h.dialogs.asked[0].kind, AskedDialog::Question);
        QCOMPARE(h.text(), std::string("text"));  // answered No

        // Each row tests its own field, so the focus is put back after a dialog.
        target->setFocus();
        QTest::keyClick(target, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(h.dialogs.asked.size(), size_t(2));
        QCOMPARE(h.dialogs.asked[1].kind, AskedDialog::OpenFile);

        // Save is disabled: its key does nothing.
        QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(h.dialogs.asked.size(), size_t(2));

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("k.txt"));
        h.dialogs.fileNames = {file};
        QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(h.dialogs.asked.size(), size_t(3));
        QCOMPARE(h.dialogs.asked[2].kind, AskedDialog::SaveFile);
        QVERIFY(h.c().cmd_Save->isEnabled());

        h.edit().setSelectionStart(4);
        // Position 4 is the end of "text", so this makes "text2".
        h.edit().replaceSelection("2");
        target->setFocus();
        QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Read from the disk: the key must have written the file, without a further dialog.
        QCOMPARE(f.readAll(), QByteArray("text2"));
    }
};

NUKA_TEST_MAIN(KeysTest)
#include "keys_test.moc"
