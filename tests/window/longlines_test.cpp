// Every way a line can grow past the length that Open accepts is refused, with the line named and
// nothing changed: the edit area lays a line out whole on each change, so such a line would make
// every keystroke a wait. A change that keeps the line within the limit goes in as usual.
#include "TestMain.h"
#include "WindowHarness.h"
#include "document/LineLength.h"
#include "edit/KeyField.h"
#include "texts.h"

#include <QClipboard>
#include <QMimeData>
#include <QRadioButton>
#include <cstring>
#include <functional>

using platform::AskedDialog;

namespace {

using Sci = QsciScintillaBase;
constexpr std::size_t kMax = document::MaxLineChars;

// The count is in units, not bytes: "字" takes three bytes in UTF-8, so the space reserved is three
// times as large as the number of characters.
std::string repeat(const char *unit, std::size_t times)
{
    std::string s;
    s.reserve(times * std::strlen(unit));
    for (std::size_t i = 0; i < times; ++i)
        s += unit;
    return s;
}

// Byte offset of the end of line `line` (0-based), before its CR LF.
long lineEnd(EditArea &e, long line)
{
    return e.SendScintilla(Sci::SCI_GETLINEENDPOSITION, (unsigned long)line);
}

// Puts the anchor and the caret at the same byte position, which leaves nothing selected.
void caretAt(EditArea &e, long pos)
{
    e.SendScintilla(Sci::SCI_SETSEL, (unsigned long)pos, pos);
}

// One row of the table. The line number here counts from 1, as the message does, while lineEnd
// counts from 0.
struct Way {
    const char *name;
    std::string text;                          // the document
    std::function<void(WindowHarness &)> act;  // the change, tried on it
    int line;                                  // the line named (from 1); 0: the change goes in
};

// Line 2 is `chars` characters of `unit` long; lines 1 and 3 are short.
std::string withLongLine(const char *unit, std::size_t chars)
{
    return "short\r\n" + repeat(unit, chars) + "\r\nshort\r\n";
}

// Lines 2 and 3 are `each` characters long: removing the break between them joins them.
std::string twoLines(std::size_t each)
{
    return "short\r\n" + repeat("a", each) + "\r\n" + repeat("b", each) + "\r\nshort\r\n";
}

void atEndOfLine2(WindowHarness &h)
{
    caretAt(h.edit(), lineEnd(h.edit(), 1));
}

void atStartOfLine3(WindowHarness &h)
{
    caretAt(h.edit(), lineEnd(h.edit(), 1) + 2);
}

void selectAcrossTheBreak(WindowHarness &h)
{
    const long end = lineEnd(h.edit(), 1);
    h.edit().SendScintilla(Sci::SCI_SETSEL, (unsigned long)(end - 1), end + 3);
}

// Sends the key to the edit area's widget, so that it takes the same path as a user's key press
// instead of going to the component as a message.
void key(WindowHarness &h, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    QTest::keyClick(h.c().EdTxt, k, m);
}

// An empty replacement picks the delete option and any other text the replace option, then the run
// is started as its button would start it.
void replaceRun(WindowHarness &h, const QString &find, const QString &with)
{
    h.c().Op_Str[with.isEmpty() ? 1 : 0]->setChecked(true);
    h.c().FindTxt->setText(find);
    h.c().ComTxt->setText(with);
    h.w().ok_Click();
}

// Sizes are chosen to land just past the limit or just inside it. Two lines of kMax / 2 + 1 join
// to at least kMax + 1 whether kMax is odd or even, and two of kMax / 2 join to at most kMax.
std::vector<Way> ways()
{
    const std::string full = withLongLine("a", kMax);
    const std::string fullJapanese = withLongLine("字", kMax);
    return {
        {"typing at the limit", full,
         [](WindowHarness &h) {
             atEndOfLine2(h);
             key(h, Qt::Key_X);
         },
         2},
        {"typing at the limit, Japanese", fullJapanese,
         [](WindowHarness &h) {
             atEndOfLine2(h);
             key(h, Qt::Key_X);
         },
         2},
        {"typing one below the limit", withLongLine("a", kMax - 1),
         [](WindowHarness &h) {
             atEndOfLine2(h);
             key(h, Qt::Key_X);
         },
         0},
        {"input method commit", full,
         [](WindowHarness &h) {
             atEndOfLine2(h);
             // An input method first shows its provisional text and then commits the final one.
             // The provisional text is not yet part of the document; the commit is the change that
             // must be refused.
             QInputMethodEvent composing(QStringLiteral("じ"), {});
             QApplication::sendEvent(h.c().EdTxt, &composing);
             QInputMethodEvent commit;
             commit.setCommitString(QStringLiteral("字"));
             QApplication::sendEvent(h.c().EdTxt, &commit);
         },
         2},
        {"toolbar paste", withLongLine("a", kMax - 2),
         [](WindowHarness &h) {
             // Three characters onto kMax - 2 give kMax + 1, one too many, though a single
             // character would have fitted.
             QGuiApplication::clipboard()->setText(QStringLiteral("xyz"));
             atEndOfLine2(h);
             h.w().clippaste_Click();
         },
         2},
        {"paste of several lines, the last too long", withLongLine("a", kMax - 2),
         [](WindowHarness &h) {
             QGuiApplication::clipboard()->setText(QStringLiteral("x\ny\nzzz"));
             caretAt(h.edit(), lineEnd(h.edit(), 0) + 2);
             h.w().clippaste_Click();
         },
         4},
        {"Ctrl+V", full,
         [](WindowHarness &h) {
             QGuiApplication::clipboard()->setText(QStringLiteral("x"));
             atEndOfLine2(h);
             key(h, Qt::Key_V, Qt::ControlModifier);
         },
         2},
        {"a long line pasted on its own", "short\r\n",
         [](WindowHarness &h) {
             // The clipboard text is too long by itself, whatever line it lands on.
             QGuiApplication::clipboard()->setText(QString(int(kMax) + 1, QLatin1Char('p')));
             h.w().clippaste_Click();
         },
         1},
        {"drop", full,
         [](WindowHarness &h) {
             h.c().EdTxt->SendScintilla(Sci::SCI_SETFIRSTVISIBLELINE, 0UL);
             // The left end of line 2.
             const int y = int(h.edit().SendScintilla(Sci::SCI_TEXTHEIGHT, 0UL)) * 3 / 2;
             dropText(h.c().EdTxt->viewport(), QStringLiteral("dropped"), QPoint(1, y));
         },
         2},
        {"Delete at the end of a line", twoLines(kMax / 2 + 1),
         [](WindowHarness &h) {
             atEndOfLine2(h);
             key(h, Qt::Key_Delete);
         },
         2},
        {"Delete joining two lines that fit", twoLines(kMax / 2),
         [](WindowHarness &h) {
             atEndOfLine2(h);
             key(h, Qt::Key_Delete);
         },
         0},
        {"Backspace at the start of a line", twoLines(kMax / 2 + 1),
         [](WindowHarness &h) {
             atStartOfLine3(h);
             key(h, Qt::Key_Backspace);
         },
         2},
        {"Ctrl+Delete at the end of a line", twoLines(kMax / 2 + 1),
         [](WindowHarness &h) {
             atEndOfLine2(h);
             key(h, Qt::Key_Delete, Qt::ControlModifier);
         },
         2},
        {"Ctrl+Backspace at the start of a line", twoLines(kMax / 2 + 1),
         [](WindowHarness &h) {
             atStartOfLine3(h);
             key(h, Qt::Key_Backspace, Qt::ControlModifier);
         },
         2},
        {"toolbar cut across the break", twoLines(kMax / 2 + 3),
         [](WindowHarness &h) {
             // With kMax / 2 + 3 characters in each line, the cut leaves at least kMax + 3 in the
             // joined one, so losing the two selected characters does not bring it within the
             // limit.
             selectAcrossTheBreak(h);
             h.w().clipcut_Click();
         },
         2},
        {"Ctrl+X across the break", twoLines(kMax / 2 + 3),
         [](WindowHarness &h) {
             selectAcrossTheBreak(h);
             key(h, Qt::Key_X, Qt::ControlModifier);
         },
         2},
        {"typing over a selection across the break", twoLines(kMax / 2 + 3),
         [](WindowHarness &h) {
             selectAcrossTheBreak(h);
             key(h, Qt::Key_X);
         },
         2},
        {"run with a longer replacement", withLongLine("ab", kMax / 2),
         [](WindowHarness &h) { replaceRun(h, QStringLiteral("b"), QStringLiteral("bc")); }, 2},
        {"run with a replacement of the same length", withLongLine("ab", kMax / 2),
         [](WindowHarness &h) { replaceRun(h, QStringLiteral("b"), QStringLiteral("c")); }, 0},
        {"run deleting line breaks", twoLines(kMax / 2 + 1),
         [](WindowHarness &h) { replaceRun(h, QStringLiteral("\r\n"), QString()); }, 1},
    };
}

}  // namespace

// Looks at the result of each row from outside: the dialogs asked, the text, the undo state and,
// for cuts, the clipboard.
class LongLinesTest : public QObject {
    Q_OBJECT
private slots:
    void everyWayIn_data()
    {
        // clang-format off
        QTest::addColumn<int>("index");
        // Rows carry an index into the table, which is built anew on each call, so its order must
        // not vary between calls.
        const auto all = ways();
        for (std::size_t i = 0; i < all.size(); ++i)
            QTest::newRow(all[i].name) << int(i);
        // clang-format on
    }
    void everyWayIn()
    {
        QFETCH(int, index);
        // A copy, because the table returned by the call is gone at the end of this statement.
        const Way way = ways()[std::size_t(index)];
        WindowHarness h;
        h.setText(way.text);
        // Set before the edit, so that a cut which is refused can be seen to have left it alone.
        // The paste rows replace it with their own text.
        QGuiApplication::clipboard()->setText(QStringLiteral("clipboard before"));
        way.act(h);
        const auto &asked = h.dialogs.asked;
        if (way.line == 0) {
            QVERIFY(asked.empty());
            QVERIFY(h.text() != way.text);
            return;
        }
        QCOMPARE(int(asked.size()), 1);
        QCOMPARE(asked[0].kind, AskedDialog::Message);
        QCOMPARE(asked[0].text, texts::lineWouldGrowTooLong(qulonglong(way.line), kMax));
        QVERIFY2(h.text() == way.text, "the document changed");
        // A change that went in and was then taken back would restore the text but could leave an
        // undo step behind.
        QVERIFY(!h.edit().isUndoAvailable());
        // A refused cut leaves the clipboard alone too.
        if (QByteArray(way.name).contains("cut") || QByteArray(way.name).contains("Ctrl+X"))
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("clipboard before"));
    }
};

NUKA_TEST_MAIN(LongLinesTest)
#include "longlines_test.moc"
