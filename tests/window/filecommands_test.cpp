// Open, Save and Save As through the window with scripted dialogs, on real files.
#include "TestMain.h"
#include "WindowHarness.h"
#include "edit/KeyField.h"
#include "texts.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

using platform::AskedDialog;
using platform::Icon;

// Lets QTest hold an Encoding in a data column and QFETCH read it back.
Q_DECLARE_METATYPE(document::Encoding)

namespace {
// A file that cannot be opened gives a marker text, so a comparison cannot mistake it for an empty
// file.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}
// QVERIFY and QCOMPARE return from this helper only: a failure is recorded, but the calling test
// runs on. Comparing the count catches a short write.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}
// The size is passed along so that NUL bytes survive; from the pointer alone the string would end
// at the first one.
std::string str(const QByteArray &b)
{
    return std::string(b.constData(), size_t(b.size()));
}
// A reference copy and no current file, as New answered Yes leaves them after an Open.
void referenceWithoutFile(WindowHarness &h, const std::string &reference)
{
    // Open sets both the reference copy and the current file; New then drops the file but leaves
    // the reference. The dialog list is cleared last, so that tests count only what they cause
    // themselves.
    h.openedFile(reference);
    h.dialogs.answers = {platform::Answer::Yes};
    h.w().cmd_New_Click();
    h.dialogs.asked.clear();
}
}  // namespace

// The folder is shared by the tests of this class and files stay in it from one to the next. Tests
// therefore write what they need themselves, and compare folder listings before and after instead
// of expecting an empty folder.
class FileCommandsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Builds the name only; nothing is created.
    QString path(const char *name) { return dir.filePath(QLatin1String(name)); }

private slots:
    void openLoadsAndMakesTheFileCurrent_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("file");
        // What the edit area and the reference copy must both hold, in UTF-8 with CR LF whatever
        // the file had.
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("CR LF lines") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n");
        // A last line without a break gains one on opening; the empty file in the next row does
        // not.
        QTest::newRow("no final line break") << QByteArray("a\r\nb") << QByteArray("a\r\nb\r\n");
        QTest::newRow("empty file") << QByteArray() << QByteArray();
        QTest::newRow("one CR LF") << QByteArray("\r\n") << QByteArray("\r\n");
        QTest::newRow("LF lines") << QByteArray("x\ny\n") << QByteArray("x\r\ny\r\n");
        // Both characters have 5C, the ASCII backslash, as their second byte, so reading byte by
        // byte would break them.
        QTest::newRow("CP932") << QByteArray("\x83\x5c\x95\x5c\r\n") << QByteArray("ソ表\r\n");
        // One character in its NEC and its IBM form: opens, though it cannot go back byte for byte.
        QTest::newRow("CP932, mixed byte forms") << QByteArray("\x87\x54\xfa\x4a\r\n") << QByteArray("ⅠⅠ\r\n");
        // The length is given because a QByteArray made from a plain literal would stop at the
        // NUL.
        QTest::newRow("NUL bytes") << QByteArray("a\0b\r\n", 5) << QByteArray("a\0b\r\n", 5);
        // clang-format on
    }
    void openLoadsAndMakesTheFileCurrent()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, text);
        WindowHarness h;
        MainWindow &w = h.w();
        writeBytes(path("in.txt"), file);
        h.setText("unsaved text");
        // Focus starts elsewhere, so that finding it in the edit area later shows that Open moved
        // it.
        h.c().FindTxt->setFocus();
        h.dialogs.fileNames = {path("in.txt")};
        w.cmd_Open_Click();
        // Open asks nothing about the unsaved text.
        QCOMPARE(h.dialogs.asked.size(), size_t(1));
        QCOMPARE(h.dialogs.asked[0].kind, AskedDialog::OpenFile);
        QCOMPARE(h.dialogs.asked[0].flags, 4);
        QCOMPARE(h.text(), str(text));
        QCOMPARE(h.document().txtRam, str(text));
        QCOMPARE(h.document().LoadFileName, path("in.txt"));
        QVERIFY(h.c().cmd_Save->isEnabled());
        QVERIFY(h.c().EdTxt->isVisible());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(h.c().EdTxt));
        // Text and reference are equal after Open, so closing is allowed and the count of dialogs
        // stays at one.
        QVERIFY(w.Form_QueryUnload());
        QCOMPARE(h.dialogs.asked.size(), size_t(1));
        // Undo must not lead back from the opened file to the text it replaced.
        QVERIFY(!h.c().EdTxt->isUndoAvailable());
    }

    void secondFileReplacesTheFirst()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        // The first file is longer than the second, so anything left over from it would show.
        writeBytes(path("first.txt"), "first file\r\n");
        writeBytes(path("second.txt"), "2\r\n");
        // Each file dialog takes the next name from this list.
        h.dialogs.fileNames = {path("first.txt"), path("second.txt")};
        w.cmd_Open_Click();
        w.cmd_Open_Click();
        QCOMPARE(h.text(), std::string("2\r\n"));
        QCOMPARE(h.document().txtRam, std::string("2\r\n"));
        QCOMPARE(h.document().LoadFileName, path("second.txt"));
    }

    void cancelOrEmptyNameChangesNothing_data()
    {
        // clang-format off
        QTest::addColumn<bool>("saveAs");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("Open cancelled") << false << true;
        QTest::newRow("Open, empty name") << false << false;
        QTest::newRow("Save As cancelled") << true << true;
        QTest::newRow("Save As, empty name") << true << false;
        // clang-format on
    }
    void cancelOrEmptyNameChangesNothing()
    {
        QFETCH(bool, saveAs);
        QFETCH(bool, cancel);
        WindowHarness h;
        MainWindow &w = h.w();
        // Text, reference and file name each start in a state of their own: "text", "ref" and
        // none. A change to any one of them would show.
        referenceWithoutFile(h, "ref\r\n");
        h.setText("text");
        h.c().FindTxt->setFocus();
        // No value stands for a cancelled dialog, an empty string for one confirmed without a
        // name. Both have to end the command quietly.
        h.dialogs.fileNames = {cancel ? std::optional<QString>() : std::optional<QString>(QString())};
        // Taken beforehand because other tests leave files here; a Save As without a name must add
        // none.
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);
        saveAs ? w.cmd_SaveAs_Click() : w.cmd_Open_Click();
        QCOMPARE(h.dialogs.asked.size(), size_t(1));
        QCOMPARE(h.text(), std::string("text"));
        QCOMPARE(h.document().txtRam, std::string("ref\r\n"));
        QVERIFY(h.document().LoadFileName.isEmpty());
        QVERIFY(!h.c().cmd_Save->isEnabled());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(h.c().FindTxt));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
    }

    void unreadableFileLeavesTheDocument_data()
    {
        // clang-format off
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "missing.txt" << texts::readFailed();
        // The folder exists but cannot be read as a file, and gives the same message as a missing
        // one.
        QTest::newRow("a folder") << "folder" << texts::readFailed();
        QTest::newRow("binary") << "binary.bin" << texts::encodingUnknown();
        // clang-format on
    }
    void unreadableFileLeavesTheDocument()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QDir(dir.path()).mkpath(QStringLiteral("folder"));
        // The length is needed here too, as the first byte is already NUL.
        writeBytes(path("binary.bin"), QByteArray("\x00\xff\xfe\x81\x00\xa0\xfd\xff", 8));
        WindowHarness h;
        MainWindow &w = h.w();
        // Unlike the cancel test, this one starts with a current file, so losing its name or
        // disabling Save would be noticed.
        const QString current = h.openedFile("kept ref\r\n");
        h.setText("kept");
        h.dialogs.fileNames = {dir.filePath(name)};
        w.cmd_Open_Click();
        // The file dialog comes first, the message second.
        QCOMPARE(h.dialogs.asked.size(), size_t(2));
        QCOMPARE(h.dialogs.asked[1].kind, AskedDialog::Message);
        QCOMPARE(h.dialogs.asked[1].text, message);
        QCOMPARE(h.dialogs.asked[1].icon, Icon::Warning);
        QCOMPARE(h.text(), std::string("kept"));
        QCOMPARE(h.document().txtRam, std::string("kept ref\r\n"));
        QCOMPARE(h.document().LoadFileName, current);
        QVERIFY(h.c().cmd_Save->isEnabled());
        QVERIFY(h.c().EdTxt->isVisible());
        // A wait cursor set while reading must be taken back on the failure path as well.
        QVERIFY(!QApplication::overrideCursor());
    }

    void saveWritesBackInTheFilesFormat_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\nZ\r\n");
        QTest::newRow("LF") << QByteArray("a\nb\n") << QByteArray("a\nb\nZ\n");
        // The added line is typed with CR LF in each row and has to reach the file with the file's
        // own line end, here a lone CR.
        QTest::newRow("CR") << QByteArray("a\rb\r") << QByteArray("a\rb\rZ\r");
        QTest::newRow("CP932") << QByteArray("\x83\x5c\r\n") << QByteArray("\x83\x5c\r\nZ\r\n");
        // Ⅰ in its NEC, its IBM and again its NEC form keeps each, also with text added after.
        QTest::newRow("CP932, mixed byte forms") << QByteArray("\x87\x54\xfa\x4a\x87\x54\r\n")
                                                 << QByteArray("\x87\x54\xfa\x4a\x87\x54\r\nZ\r\n");
        // The mark stays once at the start. The text after it begins with s because a hex digit
        // there would be read as part of the \xbf escape.
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xef\xbb\xbfso\n") << QByteArray("\xef\xbb\xbfso\nZ\n");
        // clang-format on
    }
    void saveWritesBackInTheFilesFormat()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, saved);
        WindowHarness h;
        MainWindow &w = h.w();
        writeBytes(path("doc.txt"), file);
        h.dialogs.fileNames = {path("doc.txt")};
        w.cmd_Open_Click();
        // Unchanged, the file is written back byte for byte.
        w.cmd_Save_Click();
        QCOMPARE(readBytes(path("doc.txt")), file);
        // A selection start at the character count puts the insertion point behind the last
        // character, so the replacement appends.
        h.c().EdTxt->setSelectionStart(h.c().EdTxt->characterCount());
        h.c().EdTxt->replaceSelection("Z\r\n");
        QVERIFY(!w.Form_QueryUnload());  // unsaved: asks (answered No)
        h.c().FindTxt->setFocus();
        w.cmd_Save_Click();
        QCOMPARE(readBytes(path("doc.txt")), saved);
        // The reference takes the edit area's CR LF text, not the bytes written, which may have LF
        // or CR.
        QCOMPARE(h.document().txtRam, h.text());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(h.c().EdTxt));
        // The earlier dialogs are still in the list, so only growth from here on counts.
        const size_t asked = h.dialogs.asked.size();
        QVERIFY(w.Form_QueryUnload());
        QCOMPARE(h.dialogs.asked.size(), asked);
    }

    // Open detects the encoding, Save keeps it: unchanged byte for byte, and what is typed in
    // that encoding's bytes (〜 and ～ are two codes in JIS X 0213; か゚ is one code for two code
    // points).
    void jisx0213FilesKeepTheirEncoding_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<document::Encoding>("encoding");
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QByteArray>("added");
        QTest::newRow("Shift_JIS-2004") << QByteArray("\x82\xf5\xf0\x40\r\n") << document::Encoding::ShiftJis2004
                                        << QByteArray("〜～か゚") << QByteArray("\x81\x60\x81\xb0\x82\xf5");
        // The same two characters as in the row above, in EUC bytes and with LF.
        QTest::newRow("EUC-JIS-2004, LF") << QByteArray("\xa4\xf7\x8f\xa1\xa1\n") << document::Encoding::EucJis2004
                                          << QByteArray("〜～か゚") << QByteArray("\xa1\xc1\xa2\xb2\xa4\xf7");
        // 漢 and か゚ lie in different character sets, so the added bytes switch twice, with ESC $B
        // and ESC $(Q, and end with ESC (B, back in ASCII.
        QTest::newRow("ISO-2022-JP-2004") << QByteArray("\x1b$(Q$w\x1b(B\r\n") << document::Encoding::Iso2022Jp2004
                                          << QByteArray("漢か゚") << QByteArray("\x1b$B4A\x1b$(Q$w\x1b(B");
        // CPython's samples of its JIS X 0213 codecs.
        for (const char *name : {"shift_jisx0213", "euc_jisx0213"}) {
            // Where this file is not installed the row is left out and the test runs on the three
            // rows above.
            QFile sample(QStringLiteral("/usr/lib/python3.11/test/cjkencodings/%1.txt").arg(QLatin1String(name)));
            if (sample.open(QIODevice::ReadOnly))
                QTest::newRow(name) << sample.readAll()
                                    << (name[0] == 's' ? document::Encoding::ShiftJis2004 : document::Encoding::EucJis2004)
                                    << QByteArray("か゚") << QByteArray(name[0] == 's' ? "\x82\xf5" : "\xa4\xf7");
        }
        // clang-format on
    }
    void jisx0213FilesKeepTheirEncoding()
    {
        QFETCH(QByteArray, file);
        QFETCH(document::Encoding, encoding);
        QFETCH(QByteArray, typed);
        QFETCH(QByteArray, added);
        WindowHarness h;
        MainWindow &w = h.w();
        const QString opened = h.openedFile(str(file));
        // Checked before any save, so that a wrong detection shows up apart from a wrong write.
        QCOMPARE(h.document().format.encoding, encoding);
        w.cmd_Save_Click();
        QCOMPARE(readBytes(opened), file);
        h.c().EdTxt->setSelectionStart(h.c().EdTxt->characterCount());
        h.c().EdTxt->replaceSelection(str(typed));
        w.cmd_Save_Click();
        // The typed text stands after the last line break and has none of its own; Save adds none,
        // so the file grows by exactly these bytes.
        QCOMPARE(readBytes(opened), file + added);
        QCOMPARE(h.document().txtRam, h.text());
    }

    void mixedFormsFallBackToTheFirstOnceTheCountChanges()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        writeBytes(path("mixed.txt"), "\x87\x54\xfa\x4a\r\n");
        h.dialogs.fileNames = {path("mixed.txt")};
        w.cmd_Open_Click();
        h.c().EdTxt->setSelectionStart(0);
        // The file had two of this character, each with its own bytes, and now there are three.
        // The remembered forms no longer match up one to one, so all three are written as 87 54,
        // the first form. Adding a Z, as the save test does, leaves the count alone and keeps the
        // forms.
        h.c().EdTxt->replaceSelection("Ⅰ");
        w.cmd_Save_Click();
        QCOMPARE(readBytes(path("mixed.txt")), QByteArray("\x87\x54\x87\x54\x87\x54\r\n"));
    }

    void saveAsMakesTheFileCurrent()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        h.setText("new\r\ntext\r\n");
        // Save As meets a file that is already there and has to replace its content completely.
        writeBytes(path("existing.txt"), "old");
        h.dialogs.fileNames = {path("existing.txt")};
        w.cmd_SaveAs_Click();
        // No question before replacing; flags untouched before any Open.
        QCOMPARE(h.dialogs.asked.size(), size_t(1));
        QCOMPARE(h.dialogs.asked[0].flags, 0);
        QCOMPARE(h.document().LoadFileName, path("existing.txt"));
        QVERIFY(h.c().cmd_Save->isEnabled());
        QCOMPARE(h.document().txtRam, std::string("new\r\ntext\r\n"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(h.c().EdTxt));
        // Never from a file: CR LF in the system's encoding (UTF-8 here).
        QCOMPARE(readBytes(path("existing.txt")), QByteArray("new\r\ntext\r\n"));
        // Save after the file vanished creates it anew.
        QFile::remove(path("existing.txt"));
        w.cmd_Save_Click();
        QCOMPARE(readBytes(path("existing.txt")), QByteArray("new\r\ntext\r\n"));
        // After an Open, the flag value 4 stays for Save As.
        h.dialogs.fileNames = {std::nullopt, std::nullopt};
        // Both dialogs are cancelled: an Open that loads nothing is enough to change the flags
        // that Save As then shows.
        w.cmd_Open_Click();
        w.cmd_SaveAs_Click();
        QCOMPARE(h.dialogs.asked.back().flags, 4);
    }

    void failedWriteKeepsTheStateAndALaterSaveSucceeds()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        // The folder in this path does not exist yet, so the write must fail.
        const QString gone = dir.filePath(QStringLiteral("gone/doc.txt"));
        // With no current file and Save disabled, a failed Save As that took over the name too
        // early would be seen.
        referenceWithoutFile(h, "ref\r\n");
        h.setText("edited");
        h.c().FindTxt->setFocus();
        h.dialogs.fileNames = {gone};
        w.cmd_SaveAs_Click();
        QCOMPARE(h.dialogs.asked.size(), size_t(2));
        QCOMPARE(h.dialogs.asked[1].text, QStringLiteral("書き込みに失敗しました。"));
        QCOMPARE(h.dialogs.asked[1].icon, Icon::Warning);
        QCOMPARE(h.document().txtRam, std::string("ref\r\n"));
        QVERIFY(h.document().LoadFileName.isEmpty());
        QVERIFY(!h.c().cmd_Save->isEnabled());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(h.c().FindTxt));
        // The text is still "edited" against the reference "ref", so closing has to ask.
        QVERIFY(!w.Form_QueryUnload());
        // Once the folder exists the same Save As goes through.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("gone")));
        h.dialogs.fileNames = {gone};
        w.cmd_SaveAs_Click();
        // Saving adds no final line break, unlike opening.
        QCOMPARE(readBytes(gone), QByteArray("edited"));
        QCOMPARE(h.document().LoadFileName, gone);
    }

    void unrepresentableCharacterFailsTheSaveAndIsSelected()
    {
        WindowHarness h;
        MainWindow &w = h.w();
        writeBytes(path("sjis.txt"), "\x82\xa0\r\n");
        h.dialogs.fileNames = {path("sjis.txt")};
        w.cmd_Open_Click();
        QCOMPARE(h.text(), std::string("あ\r\n"));
        // Positions count characters, not bytes: 1 is just behind あ, which takes three bytes in
        // UTF-8. The text becomes あx😀y.
        h.c().EdTxt->setSelectionStart(1);
        h.c().EdTxt->replaceSelection("x😀y");
        h.c().FindTxt->setFocus();
        w.cmd_Save_Click();
        // The last dialog holds the general failure first, then the line, the character and the
        // encoding. The line number starts at 1.
        QCOMPARE(h.dialogs.asked.back().text, texts::writeFailed() + "\r\r" + texts::cannotWrite(1, "😀", "Shift_JIS"));
        // The old bytes must survive, so the character has to be found before the file is
        // overwritten.
        QCOMPARE(readBytes(path("sjis.txt")), QByteArray("\x82\xa0\r\n"));
        // あ is at 0 and x at 1, so 😀 is at 2. It counts as one character, though it takes four
        // bytes in UTF-8 and two units in UTF-16.
        QCOMPARE(h.c().EdTxt->selectionStart(), int64_t(2));
        QCOMPARE(h.c().EdTxt->selectionLength(), int64_t(1));
        // The character is selected without moving the focus, which goes to the edit area only
        // after a save that worked.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(h.c().FindTxt));
        // The reference follows the text only when the write succeeds; here it still lacks the
        // inserted characters.
        QCOMPARE(h.document().txtRam, std::string("あ\r\n"));
    }
};

NUKA_TEST_MAIN(FileCommandsTest)
#include "filecommands_test.moc"
