#pragma once
// Large changes to the edit area, as the delete and replace run hands them over.
//
// While such a change is made, Scintilla's modification notifications are off: for every single
// change QScintilla copies the changed text and, for accessibility, converts it and counts the
// characters in front of it from the start of the document, which turns a million small changes
// quadratic. The widget itself (lines, scroll bars, selection, redraw) is kept up to date by
// Scintilla either way; the listeners of QScintilla's textChanged and linesChanged hear of the
// change once at its end.
//
// Scintilla records nothing of such a change either: its undo history would keep a copy of
// every replaced and every inserted span, about twice the document for a dense run. The caller
// keeps what undoing needs and puts one marker of its own into the history (addUndoMarker);
// Scintilla announces the marker when undo or redo reaches it, and the caller then makes the
// change backwards or forwards again, with another BulkChange.
#include <cstddef>
#include <string>
#include <string_view>

class EditArea;

namespace bulkreplace {

// Every replace() made during the object's life goes in quietly and outside the undo history.
// The caller must have admitted the change (EditArea::admitBytes) before making one.
class BulkChange {
public:
    explicit BulkChange(EditArea &edit);
    // Switches the notifications and the undo history back on and tells the listeners once.
    ~BulkChange();
    BulkChange(const BulkChange &) = delete;
    BulkChange &operator=(const BulkChange &) = delete;

    // length bytes of the present text from begin, read in place; valid until the next replace.
    std::string_view bytes(std::size_t begin, std::size_t length) const;
    // Replaces bytes [begin, end) of the present text by text.
    void replace(std::size_t begin, std::size_t end, std::string_view text);
    // How many replace() calls changed something.
    std::size_t changes() const { return m_changes; }

private:
    EditArea &m_edit;
    long m_mask;
    long m_lines;
    std::size_t m_changes = 0;
    std::string m_widened;
};

// Puts one step into the undo history that holds nothing but token: undoing or redoing it is
// announced through SCN_MODIFIED (SC_MOD_CONTAINER with SC_PERFORMED_UNDO or _REDO).
void addUndoMarker(EditArea &edit, int token);

// The caret at byte offset caret with nothing selected, scrolled into view.
void placeCaret(EditArea &edit, std::size_t caret);

}  // namespace bulkreplace
