// The edit area as a plain multi-line text field: keys, line breaks, input method,
// character offsets, context menu and font.
#include "TestMain.h"
#include "WindowHarness.h"
#include "edit/EditArea.h"
#include "platform/FixedFont.h"
#include "texts.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <memory>

namespace {
using namespace std::string_literals;

// Drives an edit area with synthetic keys, input method events and context menu events, then reads
// back its text, its selection and Scintilla's own state. Most tests create a Field, a shown and
// focused widget of their own, so no text or undo history carries over; those about the window's
// font and command names use a whole window instead. EditArea's offsets count characters, while
// raw Scintilla messages count bytes, and several tests compare the two. A context menu is read
// and left by a timer that must be started before the menu opens. The clipboard is shared, so
// tests that compare it fill it first.
struct Field {
    // Has no parent widget, so the pointer alone owns it and it goes away with the Field, also
    // when a check ends the test early.
    std::unique_ptr<EditArea> edit = std::make_unique<EditArea>();
    Field()
    {
        edit->resize(400, 200);
        edit->show();
        edit->setFocus();
        // Keys and menus need a window that is really on screen. A constructor cannot fail the
        // test, so a timeout only leaves a warning in the log.
        if (!QTest::qWaitForWindowExposed(edit.get()))
            qWarning("edit area not exposed");
    }
    // Returns a string of its own, which stays valid across later edits and can be compared with
    // the s literals.
    std::string text() const { return std::string(edit->bytes()); }
    // Goes past EditArea's own methods straight to Scintilla, so positions given or returned here
    // are bytes.
    long send(unsigned msg, unsigned long w = 0, long l = 0) const { return edit->SendScintilla(msg, w, l); }
};

// The texts of the enabled and of all actions of the menu that pops up on a right click,
// "-" for a separator. The menu is then left by choosing trigger, by pressing key, or closed.
struct MenuSeen {
    // Holds the separators too, so that a comparison also covers the grouping of the entries. Both
    // lists stay empty if no menu was found.
    QStringList texts;
    QStringList enabled;
};

// Sends the event and returns what the timer saw. The timer's lambda uses this function's locals
// by reference, so it relies on running while sendEvent has not yet returned, inside the menu's
// own event loop. If key is given it wins over trigger; with neither, the menu is closed without
// running a command.
MenuSeen openContextMenu(EditArea &edit, QContextMenuEvent::Reason reason, const QString &trigger = QString(),
                         Qt::Key key = Qt::Key_unknown)
{
    MenuSeen seen;
    // A zero timeout fires as soon as an event loop runs, which is when the menu is up and
    // waiting.
    QTimer::singleShot(0, [&] {
        // Null if there is no popup or if it is not a menu.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stays null if no entry has the text asked for; the menu is then just closed.
        QAction *chosen = nullptr;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator()) {
                seen.texts << QStringLiteral("-");
                continue;
            }
            // The text includes the access key, as in "(&U)", and trigger has to match it in full.
            seen.texts << a->text();
            if (a->isEnabled())
                seen.enabled << a->text();
            if (a->text() == trigger)
                chosen = a;
        }
        if (key != Qt::Key_unknown) {
            QTest::keyClick(menu, key);
        } else if (chosen) {
            // Return runs the active entry, so the command starts through the menu's own key
            // handling and the menu closes as it would for a user.
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->close();
        }
    });
    // A watchdog, so that a menu the first timer did not find cannot hang the test.
    QTimer::singleShot(2000, [] {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    });
    // A right click reaches the viewport; the menu key reaches the widget itself.
    QWidget *target = reason == QContextMenuEvent::Mouse ? edit.viewport() : static_cast<QWidget *>(&edit);
    const QPoint at(20, 10);
    // The event carries the same point twice, relative to the target and on the screen.
    QContextMenuEvent e(reason, at, target->mapToGlobal(at));
    // Delivered directly, not queued, so the event may live on the stack.
    QApplication::sendEvent(target, &e);
    return seen;
}
}  // namespace

class EditAreaTest : public QObject {
    Q_OBJECT
private slots:
    void enterInsertsCrLf_data()
    {
        // clang-format off
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        // A real keypad sends its own key code together with this modifier, so it is tested apart
        // from Return.
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        // clang-format on
    }
    void enterInsertsCrLf()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Field f;
        f.edit->setWholeText("ab");
        // The caret sits between a and b. The break adds two characters, which puts it at 1 + 2 =
        // 3.
        f.edit->setSelectionStart(1);
        QTest::keyClick(f.edit.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(f.text(), "a\r\nb"s);
        QCOMPARE(f.edit->selectionStart(), int64_t(3));
        QCOMPARE(f.send(QsciScintillaBase::SCI_GETEOLMODE), long(QsciScintillaBase::SC_EOL_CRLF));
    }

    void noMargin()
    {
        Field f;
        f.edit->setWholeText("x");
        const long count = f.send(QsciScintillaBase::SCI_GETMARGINS);
        // Looks at five margins or more, even if Scintilla reports fewer, so the result does not
        // rest on the reported count alone.
        for (long m = 0; m < std::max(count, 5L); ++m)
            QCOMPARE(f.send(QsciScintillaBase::SCI_GETMARGINWIDTHN, (unsigned long)m), 0L);
        // Only Scintilla's one-pixel gap before the text is left.
        QVERIFY(f.send(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, 0) <= 1);
        // The text area starts right behind the frame, with no strip of the widget's own in
        // between.
        QCOMPARE(f.edit->viewport()->x(), f.edit->frameWidth());
    }

    void scrollBarsAndNoWrap()
    {
        Field f;
        // Asked twice, once through the QScintilla wrapper and once from Scintilla itself, so that
        // both agree.
        QCOMPARE(f.edit->wrapMode(), QsciScintilla::WrapNone);
        QCOMPARE(f.send(QsciScintillaBase::SCI_GETWRAPMODE), long(QsciScintillaBase::SC_WRAP_NONE));
        QCOMPARE(f.send(QsciScintillaBase::SCI_GETHSCROLLBAR), 1L);
        QCOMPARE(f.send(QsciScintillaBase::SCI_GETVSCROLLBAR), 1L);
    }

    void codeEditorKeysInert_data()
    {
        // clang-format off
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // Plain ints, to match the type of the modifiers column.
        const int ctrl = Qt::ControlModifier, ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        QTest::newRow("Ctrl+D duplicate") << int(Qt::Key_D) << ctrl;
        // A line cut would show twice, in the text and on the clipboard.
        QTest::newRow("Ctrl+L line cut") << int(Qt::Key_L) << ctrl;
        QTest::newRow("Ctrl+T transpose") << int(Qt::Key_T) << ctrl;
        QTest::newRow("Ctrl+U lower case") << int(Qt::Key_U) << ctrl;
        QTest::newRow("Ctrl+Shift+U upper case") << int(Qt::Key_U) << ctrlShift;
        QTest::newRow("Ctrl+Shift+L line delete") << int(Qt::Key_L) << ctrlShift;
        QTest::newRow("Ctrl+Shift+T line copy") << int(Qt::Key_T) << ctrlShift;
        // clang-format on
    }
    void codeEditorKeysInert()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Field f;
        // Mixed case and a selection across the line break, so that every one of these
        // commands would leave a trace.
        const std::string start = "aB\r\ncD\r\nef";
        f.edit->setWholeText(start);
        // Selects B, CR, LF and c. Lower-casing would change the B and upper-casing the c, so
        // neither can go unnoticed.
        f.edit->setSelectionStart(1);
        f.edit->setSelectionLength(4);
        // Line copy would change only the clipboard.
        QApplication::clipboard()->setText(QStringLiteral("kept"));
        QTest::keyClick(f.edit.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(f.text(), start);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
        QCOMPARE(f.edit->selectionStart(), int64_t(1));
        QCOMPARE(f.edit->selectionLength(), int64_t(4));
        // With no undo step there was no edit, not even one that happened to leave the same text
        // behind.
        QVERIFY(!f.edit->isUndoAvailable());
    }

    // One long session on a single widget: each step starts from the text, caret and undo history
    // the last one left, so a step put in between shifts the numbers after it.
    void ordinaryKeys()
    {
        Field f;
        EditArea *e = f.edit.get();
        // The two leading blanks are there for the Home key below.
        QTest::keyClicks(e, "  abc");
        QCOMPARE(f.text(), "  abc"s);
        QTest::keyClick(e, Qt::Key_Backspace);
        QCOMPARE(f.text(), "  ab"s);
        // Home goes to the very start of the line, not to the first non-blank.
        QTest::keyClick(e, Qt::Key_Home);
        QCOMPARE(e->selectionStart(), int64_t(0));
        // Pressed a second time because a Home key that switches between the first non-blank and
        // the line start would move the caret on one of the two presses.
        QTest::keyClick(e, Qt::Key_Home);
        QCOMPARE(e->selectionStart(), int64_t(0));
        QTest::keyClick(e, Qt::Key_Delete);
        QCOMPARE(f.text(), " ab"s);
        QTest::keyClick(e, Qt::Key_End);
        QCOMPARE(e->selectionStart(), int64_t(3));
        // The caret goes from 3 to 1 while the anchor stays at 3. selectionStart is the lower end,
        // not the anchor.
        QTest::keyClick(e, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(e, Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(e->selectionStart(), int64_t(1));
        QCOMPARE(e->selectionLength(), int64_t(2));
        QCOMPARE(e->selectedBytes(), "ab"s);
        // The anchor stays at the end where the selection began.
        QTest::keyClick(e, Qt::Key_Home, Qt::ShiftModifier);
        QCOMPARE(e->selectionStart(), int64_t(0));
        QCOMPARE(e->selectionLength(), int64_t(3));
        // The caret returns to the anchor at 3, so the selection is empty again.
        QTest::keyClick(e, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(e->selectionStart(), int64_t(3));
        QCOMPARE(e->selectionLength(), int64_t(0));
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(e->selectionStart(), int64_t(0));
        QCOMPARE(e->selectionLength(), int64_t(3));
        // Typing over the selection replaces all of it.
        QTest::keyClicks(e, "x");
        QCOMPARE(f.text(), "x"s);
        // One undo takes back both the typed x and the deletion of the selected text.
        QTest::keyClick(e, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.text(), " ab"s);
        QTest::keyClick(e, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(f.text(), "x"s);
        QTest::keyClick(e, Qt::Key_Z, Qt::ControlModifier);
        // Ctrl+Shift+Z redoes as Ctrl+Y does; the undo before it gives it something to redo.
        QTest::keyClick(e, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(f.text(), "x"s);
        // Down and up between lines of a CR LF document.
        f.edit->setWholeText("ab\r\ncd");
        // The new text puts the caret at 0, so this moves it to column 1. Down keeps the column:
        // "ab" and CR LF are four characters, plus one gives 5.
        QTest::keyClick(e, Qt::Key_Right);
        QTest::keyClick(e, Qt::Key_Down);
        QCOMPARE(e->selectionStart(), int64_t(5));
        // The anchor stays at 5 and the caret returns to 1, so four characters including the line
        // break are selected.
        QTest::keyClick(e, Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(e->selectionStart(), int64_t(1));
        QCOMPARE(e->selectionLength(), int64_t(4));
    }

    void inputMethodCommit()
    {
        Field f;
        f.edit->setWholeText("ab");
        f.edit->setSelectionStart(1);
        // Without this attribute Qt does not offer the widget input method events at all.
        QVERIFY(f.edit->testAttribute(Qt::WA_InputMethodEnabled));
        // A composition first, then the committed text replaces it.
        QInputMethodEvent preedit(QStringLiteral("にほんご"), {});
        QApplication::sendEvent(f.edit.get(), &preedit);
        // Its preedit text is empty, which ends the composition; none of the earlier kana may stay
        // in the document.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("日本語"));
        QApplication::sendEvent(f.edit.get(), &commit);
        QCOMPARE(f.text(), "a日本語b"s);
        // Caret 1 plus three characters. In bytes it would be 1 + 9 = 10.
        QCOMPARE(f.edit->selectionStart(), int64_t(4));
        QVERIFY(f.edit->isUndoAvailable());
    }

    void nulBytesSurvive()
    {
        Field f;
        // The s suffix keeps the literal's full length, so the NUL inside and the one at the end
        // count: six bytes in all.
        const std::string withNul("a\0b\r\n\0"s);
        f.edit->setWholeText(withNul);
        QCOMPARE(f.text(), withNul);
        QCOMPARE(f.edit->byteLength(), int64_t(6));
        QCOMPARE(f.edit->characterCount(), int64_t(6));
        f.edit->setSelectionStart(1);
        f.edit->setSelectionLength(2);
        QCOMPARE(f.edit->selectedBytes(), "\0b"s);
        // Two bytes are replaced by two NULs, so the text must keep its length and its line break.
        f.edit->replaceSelection("\0\0"s);
        QCOMPARE(f.text(), "a\0\0\r\n\0"s);
    }

    void characterOffsets_data()
    {
        // clang-format off
        QTest::addColumn<int64_t>("chars");
        QTest::addColumn<int64_t>("bytes");
        // 日本␍␊語a␍␊: code points 0..8, three bytes for each of the kanji.
        QTest::newRow("start") << int64_t(0) << int64_t(0);
        QTest::newRow("after the first kanji") << int64_t(1) << int64_t(3);
        QTest::newRow("before CR") << int64_t(2) << int64_t(6);
        QTest::newRow("between CR and LF") << int64_t(3) << int64_t(7);
        // Two kanji of three bytes plus CR and LF: 2 × 3 + 2 = 8 bytes for four characters.
        QTest::newRow("start of the second line") << int64_t(4) << int64_t(8);
        QTest::newRow("after 語") << int64_t(5) << int64_t(11);
        // The offset behind the last character is valid: 8 characters and 14 bytes, the length of
        // the whole text.
        QTest::newRow("start of the empty last line") << int64_t(8) << int64_t(14);
        // clang-format on
    }
    // Checks the conversion both ways and then through a real selection. Offset 3 must give byte
    // 7, between CR and LF, and not be moved to either side of the pair.
    void characterOffsets()
    {
        QFETCH(int64_t, chars);
        QFETCH(int64_t, bytes);
        Field f;
        f.edit->setWholeText("日本\r\n語a\r\n");
        QCOMPARE(f.edit->characterCount(), int64_t(8));
        QCOMPARE(f.edit->charsToBytes(chars), bytes);
        QCOMPARE(f.edit->bytesToChars(bytes), chars);
        f.edit->setSelectionStart(chars);
        QCOMPARE(f.send(QsciScintillaBase::SCI_GETSELECTIONSTART), long(bytes));
        QCOMPARE(f.edit->selectionStart(), chars);
        QCOMPARE(f.edit->selectionLength(), int64_t(0));
    }

    void selectionInCharacters()
    {
        Field f;
        f.edit->setWholeText("日本\r\n語a\r\n");
        f.edit->setSelectionStart(1);
        // Counted from 1, four characters are 本, CR, LF and 語.
        f.edit->setSelectionLength(4);
        QCOMPARE(f.edit->selectionStart(), int64_t(1));
        QCOMPARE(f.edit->selectionLength(), int64_t(4));
        QCOMPARE(f.edit->selectedBytes(), "本\r\n語"s);
        // Past the end: clamped to the text, as a text field does.
        f.edit->setSelectionLength(100);
        // Eight characters in all, less the start at 1, leaves 7.
        QCOMPARE(f.edit->selectionLength(), int64_t(7));
        QCOMPARE(f.edit->charsToBytes(100), int64_t(14));
        QCOMPARE(f.edit->bytesToChars(100), int64_t(8));
        f.edit->setSelectionStart(100);
        QCOMPARE(f.edit->selectionStart(), int64_t(8));
        // The index follows edits.
        f.edit->setSelectionStart(0);
        // Nothing is selected at offset 0, so this inserts two characters, six bytes.
        f.edit->replaceSelection("漢字");
        QCOMPARE(f.edit->characterCount(), int64_t(10));
        // 漢字日本 and CR LF take 12 + 2 = 14 bytes. Before the insertion offset 6 was byte 12, so a
        // result kept from the old text would show.
        QCOMPARE(f.edit->charsToBytes(6), int64_t(14));
        QCOMPARE(f.edit->selectionStart(), int64_t(2));
    }

    // With no text, 0 is the one valid offset, and larger ones are clamped to it instead of
    // failing.
    void emptyDocument()
    {
        Field f;
        EditArea &e = *f.edit;
        QCOMPARE(e.characterCount(), int64_t(0));
        QCOMPARE(e.byteLength(), int64_t(0));
        QCOMPARE(e.selectionStart(), int64_t(0));
        QCOMPARE(e.selectionLength(), int64_t(0));
        QCOMPARE(e.charsToBytes(0), int64_t(0));
        QCOMPARE(e.charsToBytes(3), int64_t(0));
        QCOMPARE(e.bytesToChars(0), int64_t(0));
        // The start is clamped to 0 first, and a length of 5 from there finds nothing to select.
        e.setSelectionStart(2);
        e.setSelectionLength(5);
        QCOMPARE(e.selectionStart(), int64_t(0));
        QCOMPARE(e.selectionLength(), int64_t(0));
        QVERIFY(e.selectedBytes().empty());
        QVERIFY(e.bytes().empty());
    }

    void setWholeTextLeavesNoUndoStep()
    {
        Field f;
        // Typing creates the undo history that the load has to discard; without it the next checks
        // would prove nothing.
        QTest::keyClicks(f.edit.get(), "typed");
        QVERIFY(f.edit->isUndoAvailable());
        f.edit->setWholeText("loaded");
        QVERIFY(!f.edit->isUndoAvailable());
        QVERIFY(!f.edit->isRedoAvailable());
        // The caret is at the start after a load, so the x typed next goes in front of the text.
        QCOMPARE(f.edit->selectionStart(), int64_t(0));
        // Undo after an edit goes back to the loaded text, not further.
        QTest::keyClicks(f.edit.get(), "x");
        QTest::keyClick(f.edit.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.text(), "loaded"s);
        QVERIFY(!f.edit->isUndoAvailable());
        // A further undo with an empty history must do nothing.
        QTest::keyClick(f.edit.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.text(), "loaded"s);
    }

    // Opens the menu again and again on one widget, and each opening starts from the state the
    // last command left.
    void contextMenuInJapanese()
    {
        Field f;
        f.edit->setWholeText("abc");
        const MenuSeen plain = openContextMenu(*f.edit, QContextMenuEvent::Mouse);
        // Written out in full instead of taken from the texts functions, so a change to the
        // wording or the order shows up here.
        const QStringList expected = {"元に戻す(&U)", "やり直し(&R)", "-", "切り取り(&T)", "コピー(&C)",
                                      "貼り付け(&P)", "削除(&D)",     "-", "全て選択(&A)"};
        QCOMPARE(plain.texts, expected);
        // Nothing selected, nothing to undo: the selection commands are greyed.
        QVERIFY(!plain.enabled.contains(texts::menuUndo()));
        QVERIFY(!plain.enabled.contains(texts::menuCut()));
        QVERIFY(!plain.enabled.contains(texts::menuDelete()));
        QVERIFY(plain.enabled.contains(texts::menuSelectAll()));
        // Reading the menu and closing it must leave the text alone.
        QCOMPARE(f.text(), "abc"s);

        // Choosing an entry runs it.
        QCOMPARE(openContextMenu(*f.edit, QContextMenuEvent::Keyboard).texts, expected);
        openContextMenu(*f.edit, QContextMenuEvent::Mouse, texts::menuSelectAll());
        // Waits, as the chosen command may run only after the menu has closed.
        QTRY_COMPARE(f.edit->selectionLength(), int64_t(3));
        // A single opening serves both purposes: the entries are recorded before the delete entry
        // is run.
        const MenuSeen selected = openContextMenu(*f.edit, QContextMenuEvent::Mouse, texts::menuDelete());
        QVERIFY(selected.enabled.contains(texts::menuCut()) && selected.enabled.contains(texts::menuCopy()));
        QTRY_COMPARE(f.text(), ""s);
        // The deletion is the only step to undo, so the text returns to "abc".
        const MenuSeen afterDelete = openContextMenu(*f.edit, QContextMenuEvent::Mouse, texts::menuUndo());
        QVERIFY(afterDelete.enabled.contains(texts::menuUndo()));
        QTRY_COMPARE(f.text(), "abc"s);
        QVERIFY(!QApplication::activePopupWidget());
    }

    // Each entry's access key, pressed while the menu is open, runs that entry. The text
    // starts as "abc" with the caret after typed, then selected characters [from, to) selected.
    void contextMenuAccessKeys_data()
    {
        // clang-format off
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("undoFirst");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("clipboard");
        // The typed x makes the text "abcx" with the caret at 4, and the undo takes it back to
        // "abc".
        QTest::newRow("U undoes") << int(Qt::Key_U) << "x" << false << 4 << 4 << "abc" << 0 << "before";
        // The x is typed and undone before the menu opens, so there is a step to redo.
        QTest::newRow("R redoes") << int(Qt::Key_R) << "x" << true << 3 << 3 << "abcx" << 0 << "before";
        QTest::newRow("T cuts") << int(Qt::Key_T) << "" << false << 1 << 2 << "ac" << 0 << "b";
        // Unlike a cut, a copy leaves its one character selected.
        QTest::newRow("C copies") << int(Qt::Key_C) << "" << false << 1 << 2 << "abc" << 1 << "b";
        // "abc" with b replaced by "before" gives "abeforec".
        QTest::newRow("P pastes") << int(Qt::Key_P) << "" << false << 1 << 2 << "abeforec" << 0 << "before";
        QTest::newRow("D deletes") << int(Qt::Key_D) << "" << false << 1 << 2 << "ac" << 0 << "before";
        QTest::newRow("A selects all") << int(Qt::Key_A) << "" << false << 1 << 1 << "abc" << 3 << "before";
        // clang-format on
    }
    // Order matters: typing and the optional undo come first, as they move the caret, then the
    // selection is set, and the clipboard is filled before the menu opens.
    void contextMenuAccessKeys()
    {
        QFETCH(int, key);
        QFETCH(QString, typed);
        QFETCH(bool, undoFirst);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, text);
        QFETCH(int, selected);
        QFETCH(QString, clipboard);
        Field f;
        f.edit->setWholeText("abc");
        f.edit->setSelectionStart(3);
        QTest::keyClicks(f.edit.get(), typed);
        if (undoFirst)
            QTest::keyClick(f.edit.get(), Qt::Key_Z, Qt::ControlModifier);
        f.edit->setSelectionStart(from);
        // The columns give the two ends, the edit area wants a length. Equal ends give a bare
        // caret.
        f.edit->setSelectionLength(to - from);
        QApplication::clipboard()->setText(QStringLiteral("before"));
        openContextMenu(*f.edit, QContextMenuEvent::Keyboard, QString(), Qt::Key(key));
        // The result is read only once the menu is gone.
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(QString::fromStdString(f.text()), text);
        QCOMPARE(f.edit->selectionLength(), int64_t(selected));
        QCOMPARE(QApplication::clipboard()->text(), clipboard);
    }

    // One command, one name: the menu calls a command as the toolbar's tooltip does.
    void contextMenuNamesAsTheToolbar()
    {
        WindowHarness h;
        const MenuSeen menu = openContextMenu(h.edit(), QContextMenuEvent::Keyboard);
        QStringList names;
        // Works on a copy, as remove() changes the string. The pattern takes the access key off
        // the end, so "元に戻す(&U)" becomes "元に戻す"; the "-" of a separator passes unchanged.
        for (QString text : menu.texts)
            names << text.remove(QRegularExpression(QStringLiteral("\\(&.\\)$")));
        for (QPushButton *button : {h.c().All_Get, h.c().clipcut, h.c().clipcopy, h.c().clippaste})
            QVERIFY2(names.contains(button->toolTip()), qPrintable(button->toolTip() + " not in " + names.join('|')));
    }

    void fixedPitchFontInTheWindow()
    {
        // The widths below hold for this font, so the test is skipped where it is missing instead
        // of failing.
        if (!QFontDatabase::hasFamily(QStringLiteral("IPAGothic")))
            QSKIP("IPAGothic is not installed");
        WindowHarness h;
        EditArea &e = h.edit();
        // IPAGothic counts as dual-spaced, not monospaced, so QFontInfo::fixedPitch() is
        // false for it: measure the advances instead.
        QVERIFY(platform::hasDoubleWidthJapanese(e.font()));
        // What Scintilla itself draws with: the style every character of the document has.
        char family[256] = {};
        // Scintilla writes the family name of style 0 into the buffer, ending it with a NUL.
        e.SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT, 0UL, family);
        QCOMPARE(QString::fromUtf8(family), e.font().family());
        const long half = e.SendScintilla(QsciScintillaBase::SCI_TEXTWIDTH, 0UL, "M");
        // A width of zero would satisfy all the comparisons below, as 2 × 0 is 0 too.
        QVERIFY(half > 0);
        for (const char *narrow : {"i", "W", ".", " ", "0"})
            QCOMPARE(e.SendScintilla(QsciScintillaBase::SCI_TEXTWIDTH, 0UL, narrow), half);
        QCOMPARE(e.SendScintilla(QsciScintillaBase::SCI_TEXTWIDTH, 0UL, "あ"), 2 * half);
        // One full-width and one half-width character: 2 + 1 = 3 halves.
        QCOMPARE(e.SendScintilla(QsciScintillaBase::SCI_TEXTWIDTH, 0UL, "漢a"), 3 * half);
    }

    // Every load puts a fresh document in place: each must be made the way the first one is.
    void largeDocumentMode()
    {
        Field f;
        // A failed check returns from this lambda only, not from the test, so the later loads
        // still run. The argument names the load in the failure message.
        const auto check = [&](const char *after) {
            // The options are fixed when a document is created, so a replacement made without them
            // cannot be corrected afterwards. Each is one bit, hence the masks.
            const long options = f.send(QsciScintillaBase::SCI_GETDOCUMENTOPTIONS);
            QVERIFY2(options & QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE, after);
            QVERIFY2(options & QsciScintillaBase::SC_DOCUMENTOPTION_TEXT_LARGE, after);
            QVERIFY2(f.send(QsciScintillaBase::SCI_GETCODEPAGE) == long(QsciScintillaBase::SC_CP_UTF8), after);
            QVERIFY2(f.send(QsciScintillaBase::SCI_GETEOLMODE) == long(QsciScintillaBase::SC_EOL_CRLF), after);
        };
        check("the first document");
        // The pointer serves only as an identity, to see whether another document has taken its
        // place.
        const long first = f.send(QsciScintillaBase::SCI_GETDOCPOINTER);

        f.edit->setWholeText("あい\r\nう");
        const long second = f.send(QsciScintillaBase::SCI_GETDOCPOINTER);
        QVERIFY(second != first);
        check("setWholeText");

        EditArea::Loader loader(*f.edit);
        // More than the 4 + 2 bytes that follow: the reserved size must not show in the text,
        // which ends after the six bytes appended.
        loader.reserve(8);
        loader.append("ab\r\n");
        loader.append("cd");
        loader.commit();
        QVERIFY(f.send(QsciScintillaBase::SCI_GETDOCPOINTER) != second);
        QCOMPARE(f.text(), std::string("ab\r\ncd"));
        check("a load in pieces");
    }
};

NUKA_TEST_MAIN(EditAreaTest)
#include "editarea_test.moc"
