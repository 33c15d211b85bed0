#include "edit/BulkReplace.h"

#include "edit/EditArea.h"
#include "platform/Memory.h"

namespace bulkreplace {

namespace {
using Sci = QsciScintillaBase;
}  // namespace

BulkChange::BulkChange(EditArea &edit)
    : m_edit(edit), m_mask(edit.SendScintilla(Sci::SCI_GETMODEVENTMASK)),
      m_lines(edit.SendScintilla(Sci::SCI_GETLINECOUNT))
{
    m_edit.SendScintilla(Sci::SCI_SETMODEVENTMASK, 0UL);
    m_edit.SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 0UL);
}

BulkChange::~BulkChange()
{
    m_edit.SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 1UL);
    m_edit.SendScintilla(Sci::SCI_SETMODEVENTMASK, (unsigned long)m_mask);
    // Without text notifications the edit area says it itself at the next update; otherwise
    // say once what QScintilla's own handler of the missed notifications would have said.
    if (m_changes == 0 || !(m_mask & (Sci::SC_MOD_INSERTTEXT | Sci::SC_MOD_DELETETEXT)))
        return;
    emit m_edit.textChanged();
    if (m_edit.SendScintilla(Sci::SCI_GETLINECOUNT) != m_lines)
        emit m_edit.linesChanged();
}

std::string_view BulkChange::bytes(std::size_t begin, std::size_t length) const
{
    // Moves the buffer's gap only when the range spans it; just after the last change it
    // does not, so reading on from there copies nothing.
    const long p = m_edit.SendScintilla(Sci::SCI_GETRANGEPOINTER, (unsigned long)begin, long(length));
    return {reinterpret_cast<const char *>(p), length};
}

void BulkChange::replace(std::size_t begin, std::size_t end, std::string_view text)
{
    if (begin == end && text.empty())
        return;
    // Scintilla's character index of the lines (which EditArea's character offsets use)
    // miscounts a change that joins or splits a CR LF pair at one of its ends. Taking a CR
    // just before and an LF just after into the change keeps every pair away from its ends.
    const bool crBefore = begin > 0 && m_edit.SendScintilla(Sci::SCI_GETCHARAT, (unsigned long)(begin - 1)) == '\r';
    const bool lfAfter = m_edit.SendScintilla(Sci::SCI_GETCHARAT, (unsigned long)end) == '\n';
    if (crBefore || lfAfter) {
        // Built a character at a time: GCC 12 warns of an overlapping copy in assign() that cannot happen.
        m_widened.clear();
        if (crBefore)
            m_widened.push_back('\r');
        m_widened.append(text);
        if (lfAfter)
            m_widened.push_back('\n');
        begin -= crBefore ? 1 : 0;
        end += lfAfter ? 1 : 0;
        text = m_widened;
    }
    // What Scintilla allocates from here on (its line index) must not fail halfway.
    memory::Commit commit;
    if (begin == 0 && end == std::size_t(m_edit.byteLength()) && !text.empty()) {
        // All of the text goes: Scintilla frees its buffer and line index without walking them.
        // The buffer for the new text is then allocated whole, with room to spare for typing,
        // in the freed one's pages when it is about as large.
        memory::Recycling recycling;
        m_edit.SendScintilla(Sci::SCI_SETTARGETRANGE, 0UL, long(end));
        m_edit.SendScintilla(Sci::SCI_REPLACETARGET, 0UL, "");
        m_edit.bufferMadeAnew(text.size());
        begin = end = 0;
    }
    m_edit.SendScintilla(Sci::SCI_SETTARGETRANGE, (unsigned long)begin, long(end));
    m_edit.SendScintilla(Sci::SCI_REPLACETARGET, uintptr_t(text.size()), text.empty() ? "" : text.data());
    ++m_changes;
}

void addUndoMarker(EditArea &edit, int token)
{
    memory::Commit commit;
    edit.SendScintilla(Sci::SCI_BEGINUNDOACTION);
    edit.SendScintilla(Sci::SCI_ADDUNDOACTION, (unsigned long)token, 0L);
    edit.SendScintilla(Sci::SCI_ENDUNDOACTION);
}

void placeCaret(EditArea &edit, std::size_t caret)
{
    // An empty selection at the caret, scrolled into view; up and down keep its column.
    memory::Commit commit;
    edit.SendScintilla(Sci::SCI_GOTOPOS, (unsigned long)caret);
    edit.SendScintilla(Sci::SCI_CHOOSECARETX);
}

}  // namespace bulkreplace
