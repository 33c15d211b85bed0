#pragma once
// Large changes to the edit area, as the delete and replace run hands them over.
//
// While such a change is made, and again while Ctrl+Z or Ctrl+Y replays it, Scintilla's
// modification notifications are off: for every single change QScintilla copies the changed
// text and, for accessibility, converts it and counts the characters in front of it from the
// start of the document, which turns a million small changes quadratic. The widget itself
// (lines, scroll bars, selection, redraw) is kept up to date by Scintilla either way; the
// listeners of QScintilla's textChanged and linesChanged hear of the change once at its end.
#include <cstddef>
#include <string>
#include <string_view>

class EditArea;

namespace bulkreplace {

// Every replace() made during the object's life is one undo step, made and replayed quietly.
class BulkChange {
public:
    explicit BulkChange(EditArea &edit);
    // Ends the undo step, switches the notifications back on and tells the listeners once.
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

// The caret at byte offset caret with nothing selected, scrolled into view.
void placeCaret(EditArea &edit, std::size_t caret);

}  // namespace bulkreplace
