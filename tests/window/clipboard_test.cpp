// Select all, cut, copy and paste from the toolbar and the edit area's own keys,
// and the line-break conversion between the document and the clipboard.
#include "TestMain.h"
#include "WindowHarness.h"
#include "edit/LineBreaks.h"

#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPushButton>

namespace {
// Runs select all, copy, cut and paste through the toolbar buttons, the window's click methods and
// the edit area's keys, then compares the text, the selection and the clipboard with the values
// expected for a row. A window test gives the edit area its text first, then sets the selection,
// fills the clipboard and only then runs the command. The clipboard belongs to the application and
// outlives a row, so each row that opens a window fills it again. Offsets and lengths are
// characters, with CR and LF counted as two. The conversion functions are also tested directly,
// without a window.
QClipboard *board()
{
    return QGuiApplication::clipboard();
}

// A null text clears the clipboard; an empty one puts the empty text there.
void fillClipboard(const QString &text, bool image)
{
    // The image is asked for first, so a text passed along with it is ignored.
    if (image) {
        auto *data = new QMimeData;
        QImage picture(4, 4, QImage::Format_RGB32);
        // A new QImage of a given size has undefined pixels until it is filled.
        picture.fill(Qt::red);
        data->setImageData(picture);
        // The clipboard takes ownership of data, so it is not deleted here. The call replaces the
        // whole contents: the image is then the one format present and there is no text to paste.
        board()->setMimeData(data);
    } else if (text.isNull()) {
        board()->clear();
    } else {
        board()->setText(text);
    }
}

// A null mimeData() counts as holding no image.
bool clipboardHasImage()
{
    const QMimeData *data = board()->mimeData();
    return data && data->hasImage();
}

// The start goes first because the length is measured from it. On "abc\r\ndef", start 2 and length
// 4 select "c\r\nd".
void select(EditArea &edit, int64_t start, int64_t length)
{
    edit.setSelectionStart(start);
    edit.setSelectionLength(length);
}
}  // namespace

// Qt Test pairs a slot with the one of the same name plus _data and runs it once per row, so a new
// case needs a row, not a new slot.
class ClipboardTest : public QObject {
    Q_OBJECT
private slots:
    void toolbarCommands_data()
    {
        // clang-format off
        QTest::addColumn<QString>("button");
        // Document text travels as UTF-8 bytes, so CR LF is compared exactly; clipboard text
        // travels as QString. The columns are filled in the order they are added here, and QFETCH
        // finds them by name and type.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        // Null: cleared; empty: holds the empty text.
        QTest::addColumn<QString>("clipBefore");
        QTest::addColumn<bool>("imageBefore");
        QTest::addColumn<QByteArray>("textAfter");
        QTest::addColumn<QString>("clipAfter");
        QTest::addColumn<int>("startAfter");
        QTest::addColumn<int>("lengthAfter");
        // Known earlier contents, so that a clipboard left alone can be told from one that was
        // emptied.
        const QString old = QStringLiteral("前の内容");
        const QString none;

        QTest::newRow("select all, empty") << "All_Get" << QByteArray() << 0 << 0 << old << false
                                           << QByteArray() << old << 0 << 0;
        // 11 is 2 + 2 + 2 + 2 + 2 + 1: "ab", CR LF, "cd", two breaks' worth of CR LF less the one
        // counted, and "e". The earlier selection of 4 and 2 must not limit the result.
        QTest::newRow("select all, lines") << "All_Get" << QByteArray("ab\r\ncd\r\n\r\ne") << 4 << 2 << old << false
                                           << QByteArray("ab\r\ncd\r\n\r\ne") << old << 0 << 11;
        // Lengths count characters: 12 bytes, 5 characters.
        QTest::newRow("select all, Japanese") << "All_Get" << QByteArray("日本\r\n語") << 5 << 0 << old << false
                                              << QByteArray("日本\r\n語") << old << 0 << 5;

        // Characters 2 to 5 are c, CR, LF and d. The clipboard gets three of them, as CR LF
        // becomes LF, while text and selection stay as they were.
        QTest::newRow("copy across a line break") << "clipcopy" << QByteArray("abc\r\ndef") << 2 << 4 << old << false
                                                  << QByteArray("abc\r\ndef") << "c\nd" << 2 << 4;
        QTest::newRow("copy a\\r\\nb") << "clipcopy" << QByteArray("a\r\nb") << 0 << 4 << none << false
                                       << QByteArray("a\r\nb") << "a\nb" << 0 << 4;
        // The selection ends just after the line break, so the copied text ends in a single LF.
        QTest::newRow("copy Japanese") << "clipcopy" << QByteArray("日本語\r\nです") << 1 << 4 << old << false
                                       << QByteArray("日本語\r\nです") << "本語\n" << 1 << 4;
        // Copying an empty selection still replaces the old contents, here with an empty text.
        QTest::newRow("copy nothing selected over text") << "clipcopy" << QByteArray("abc") << 1 << 0 << old << false
                                                         << QByteArray("abc") << "" << 1 << 0;
        QTest::newRow("copy nothing selected over image") << "clipcopy" << QByteArray("abc") << 1 << 0 << none << true
                                                          << QByteArray("abc") << "" << 1 << 0;

        // "ab" and "ef" join into one line, and the caret stays where the selection began.
        QTest::newRow("cut across a line break") << "clipcut" << QByteArray("abc\r\ndef") << 2 << 4 << old << false
                                                 << QByteArray("abef") << "c\nd" << 2 << 0;
        QTest::newRow("cut Japanese") << "clipcut" << QByteArray("日本語") << 1 << 1 << old << false
                                      << QByteArray("日語") << "本" << 1 << 0;
        QTest::newRow("cut nothing selected over text") << "clipcut" << QByteArray("abc") << 1 << 0 << old << false
                                                        << QByteArray("abc") << "" << 1 << 0;
        // The caret is at the very end, behind the last character.
        QTest::newRow("cut nothing selected over image") << "clipcut" << QByteArray("abc") << 3 << 0 << none << true
                                                         << QByteArray("abc") << "" << 3 << 0;

        // The caret ends up behind the pasted text: start 1 plus two characters gives 3.
        QTest::newRow("paste over selection") << "clippaste" << QByteArray("abcd") << 1 << 2 << "XY" << false
                                              << QByteArray("aXYd") << "XY" << 3 << 0;
        QTest::newRow("paste at caret") << "clippaste" << QByteArray("abcd") << 2 << 0 << "XY" << false
                                        << QByteArray("abXYcd") << "XY" << 4 << 0;
        QTest::newRow("paste at end") << "clippaste" << QByteArray("abcd") << 4 << 0 << "XY" << false
                                      << QByteArray("abcdXY") << "XY" << 6 << 0;
        QTest::newRow("paste into empty") << "clippaste" << QByteArray() << 0 << 0 << "XY" << false
                                          << QByteArray("XY") << "XY" << 2 << 0;
        // LF, CR and CR LF each become CR LF in the document, while the clipboard keeps its own
        // form. Four letters and three breaks of two characters make 10, so the caret moves from 1
        // to 11.
        QTest::newRow("paste line breaks") << "clippaste" << QByteArray("ab") << 1 << 0 << "x\ny\rz\r\nw" << false
                                           << QByteArray("ax\r\ny\r\nz\r\nwb") << "x\ny\rz\r\nw" << 11 << 0;
        // The single LF arrives as two characters, so the caret goes to 1 + 2 + 2 = 5.
        QTest::newRow("paste Japanese over Japanese") << "clippaste" << QByteArray("日本語") << 1 << 1 << "漢字\n" << false
                                                      << QByteArray("日漢字\r\n語") << "漢字\n" << 5 << 0;
        // A clipboard without text acts as an empty one: the selection is deleted and nothing is
        // put in its place. A null and an empty QString compare equal, so "" is the expected value
        // for either.
        QTest::newRow("paste cleared over selection") << "clippaste" << QByteArray("abcd") << 1 << 2 << none << false
                                                      << QByteArray("ad") << "" << 1 << 0;
        QTest::newRow("paste cleared at caret") << "clippaste" << QByteArray("abcd") << 2 << 0 << none << false
                                                << QByteArray("abcd") << "" << 2 << 0;
        QTest::newRow("paste empty text over selection") << "clippaste" << QByteArray("abcd") << 1 << 2 << QStringLiteral("") << false
                                                         << QByteArray("ad") << "" << 1 << 0;
        // An image offers no text, so the selection is deleted as well, but the image itself must
        // stay on the clipboard.
        QTest::newRow("paste image over selection") << "clippaste" << QByteArray("abcd") << 1 << 2 << none << true
                                                    << QByteArray("ad") << "" << 1 << 0;
        QTest::newRow("paste image at caret") << "clippaste" << QByteArray("abcd") << 2 << 0 << none << true
                                              << QByteArray("abcd") << "" << 2 << 0;
        // clang-format on
    }
    // Clicks the real button, so the change of focus is part of what is tested.
    void toolbarCommands()
    {
        QFETCH(QString, button);
        QFETCH(QByteArray, text);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(QString, clipBefore);
        QFETCH(bool, imageBefore);
        QFETCH(QByteArray, textAfter);
        QFETCH(QString, clipAfter);
        QFETCH(int, startAfter);
        QFETCH(int, lengthAfter);

        WindowHarness h;
        MainWindow &w = h.w();
        // The file is opened before the edit area gets its other text. The document's stored text
        // then differs from the text on show, and the checks at the end can tell whether a command
        // touched it.
        const QString current = h.openedFile("参照の写し\r\n", QStringLiteral("読んだ.txt"));
        h.setText(text.toStdString());
        select(h.edit(), start, length);
        fillClipboard(clipBefore, imageBefore);
        // Makes sure of the starting state; otherwise the image check after the command could pass
        // without an image ever having been there.
        QCOMPARE(clipboardHasImage(), imageBefore);

        // The button column holds the object name that findChild looks for. A name that is not
        // found stops the row here, before the null pointer is clicked.
        auto *target = w.findChild<QPushButton *>(button);
        QVERIFY(target);
        // Declared before listening, so it is destroyed after it and the connected lambda never
        // writes to a list that is gone.
        QWidgetList focused;
        // Disconnects when the test returns, also on an early failure.
        QObject listening;
        connect(qApp, &QApplication::focusChanged, &listening, [&focused](QWidget *, QWidget *now) { focused << now; });
        QTest::mouseClick(target, Qt::LeftButton);
        // The click itself takes the focus to the button; the command must bring it back.
        QVERIFY2(focused.contains(target), "the click did not move the focus to the button");
        // Waits, as the focus may come back only after further events. The cast gives both sides
        // the same type, which the comparison needs.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(h.c().EdTxt));

        QCOMPARE(QByteArray::fromStdString(h.text()), textAfter);
        QCOMPARE(h.edit().selectionStart(), int64_t(startAfter));
        QCOMPARE(h.edit().selectionLength(), int64_t(lengthAfter));
        QCOMPARE(board()->text(), clipAfter);
        // Copy and cut empty the clipboard of every format; the others leave it alone.
        const bool puts = button == QLatin1String("clipcopy") || button == QLatin1String("clipcut");
        // An image present before is expected to survive select all and paste, and to be gone
        // after copy and cut.
        QCOMPARE(clipboardHasImage(), imageBefore && !puts);

        // The commands work on the edit area alone: the stored text and the file name are still
        // those of the opened file.
        QCOMPARE(h.document().txtRam, std::string("参照の写し\r\n"));
        QCOMPARE(h.document().LoadFileName, current);
        QVERIFY(h.c().cmd_Save->isEnabled());
    }

    // After copy or cut with nothing selected, a paste only deletes what is selected then.
    void emptiedClipboardPastesNothing_data()
    {
        // clang-format off
        QTest::addColumn<bool>("cut");
        QTest::addColumn<bool>("imageBefore");
        QTest::newRow("copy after text") << false << false;
        QTest::newRow("copy after image") << false << true;
        QTest::newRow("cut after text") << true << false;
        QTest::newRow("cut after image") << true << true;
        // clang-format on
    }
    void emptiedClipboardPastesNothing()
    {
        QFETCH(bool, cut);
        QFETCH(bool, imageBefore);
        WindowHarness h;
        MainWindow &w = h.w();
        // Five characters: 一 is 0, CR 1, LF 2, 二 3 and 三 4.
        h.setText("一\r\n二三");
        select(h.edit(), 2, 0);
        // If the command left the clipboard as it was, the pastes below would bring this text into
        // the document.
        fillClipboard(QStringLiteral("残ってはいけない"), imageBefore);
        // Calls the window's methods directly; button and focus play no part here.
        cut ? w.clipcut_Click() : w.clipcopy_Click();
        QCOMPARE(h.text(), std::string("一\r\n二三"));

        // First a paste with nothing selected, which must change nothing at all.
        select(h.edit(), 3, 0);
        w.clippaste_Click();
        QCOMPARE(h.text(), std::string("一\r\n二三"));
        // Now CR, LF and 二 are selected. The paste removes these three, which leaves 一三 with the
        // caret at 1.
        select(h.edit(), 1, 3);
        w.clippaste_Click();
        QCOMPARE(h.text(), std::string("一三"));
        QCOMPARE(h.edit().selectionStart(), int64_t(1));
    }

    // Scintilla's own Ctrl+C, Ctrl+X and Ctrl+V convert line breaks as the toolbar does.
    void editAreaKeys_data()
    {
        // clang-format off
        QTest::addColumn<int>("key");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("clipBefore");
        QTest::addColumn<QByteArray>("textAfter");
        QTest::addColumn<QString>("clipAfter");
        QTest::newRow("Ctrl+C") << int(Qt::Key_C) << QByteArray("a\r\nb") << 0 << 4 << "前" << QByteArray("a\r\nb")
                                << "a\nb";
        // Characters 1 to 3 are 本, CR and LF, so the two lines join and the clipboard gets 本 with
        // one LF.
        QTest::newRow("Ctrl+X Japanese") << int(Qt::Key_X) << QByteArray("日本\r\n語") << 1 << 3 << "前"
                                         << QByteArray("日語") << "本\n";
        QTest::newRow("Ctrl+V at caret") << int(Qt::Key_V) << QByteArray("ab") << 1 << 0 << "x\ny\rz\r\nw"
                                         << QByteArray("ax\r\ny\r\nz\r\nwb") << "x\ny\rz\r\nw";
        // The whole text is replaced, and the lone CR and the lone LF both turn into CR LF.
        QTest::newRow("Ctrl+V Japanese over selection") << int(Qt::Key_V) << QByteArray("日本語") << 0 << 3
                                                        << "漢\r字\n" << QByteArray("漢\r\n字\r\n") << "漢\r字\n";
        // clang-format on
    }
    // The key goes straight to the edit area, so its own key handling is tested and not the
    // toolbar's slots.
    void editAreaKeys()
    {
        QFETCH(int, key);
        QFETCH(QByteArray, text);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(QString, clipBefore);
        QFETCH(QByteArray, textAfter);
        QFETCH(QString, clipAfter);
        WindowHarness h;
        h.setText(text.toStdString());
        select(h.edit(), start, length);
        fillClipboard(clipBefore, false);
        h.edit().setFocus();
        QTest::keyClick(h.c().EdTxt, Qt::Key(key), Qt::ControlModifier);
        QTRY_COMPARE(board()->text(), clipAfter);
        QCOMPARE(QByteArray::fromStdString(h.text()), textAfter);
    }

    void lineBreaks_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("crLf");
        QTest::addColumn<QByteArray>("lf");
        QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("no breaks") << QByteArray("abc") << QByteArray("abc") << QByteArray("abc");
        QTest::newRow("mixed") << QByteArray("x\ny\rz\r\nw") << QByteArray("x\r\ny\r\nz\r\nw")
                               << QByteArray("x\ny\rz\nw");
        // The first CR stands alone and the second belongs to the LF, which makes two breaks.
        // Towards LF only the CR LF pair shrinks, so the lone CR stays in front of the new LF.
        QTest::newRow("CR before CR LF") << QByteArray("\r\r\n") << QByteArray("\r\n\r\n") << QByteArray("\r\n");
        QTest::newRow("LF CR is two breaks") << QByteArray("\n\r") << QByteArray("\r\n\r\n") << QByteArray("\n\r");
        // Breaks without neighbours on one side: neither function may read or drop anything there.
        // A lone CR is left alone by crLfToLf.
        QTest::newRow("breaks at the ends") << QByteArray("\ra\n") << QByteArray("\r\na\r\n") << QByteArray("\ra\n");
        QTest::newRow("Japanese") << QByteArray("日本\r\n語\n") << QByteArray("日本\r\n語\r\n")
                                  << QByteArray("日本\n語\n");
        // The lengths are given because a QByteArray made from a bare literal would end at the
        // NUL. The second text is one byte longer for the added CR.
        QTest::newRow("NUL kept") << QByteArray("a\0\nb", 4) << QByteArray("a\0\r\nb", 5) << QByteArray("a\0\nb", 4);
        // clang-format on
    }
    // Works on plain bytes. The round trip starts from the CR LF form, since a lone CR or LF in
    // the input would not come back as it was.
    void lineBreaks()
    {
        QFETCH(QByteArray, in);
        QFETCH(QByteArray, crLf);
        QFETCH(QByteArray, lf);
        QCOMPARE(linebreaks::toCrLf(in), crLf);
        QCOMPARE(linebreaks::crLfToLf(in), lf);
        // The document's form survives a round trip through the clipboard's form.
        QCOMPARE(linebreaks::toCrLf(linebreaks::crLfToLf(crLf)), crLf);
    }
};

NUKA_TEST_MAIN(ClipboardTest)
#include "clipboard_test.moc"
