#include "edit/BulkReplace.h"

#include "edit/EditArea.h"

#include <QObject>
#include <optional>

namespace bulkreplace {

namespace {

using Sci = QsciScintillaBase;

// Markers at both ends of a bulk change's undo step, so that its replay can be made quiet too.
constexpr int kChangeStarts = 0x6e6b0001;
constexpr int kChangeEnds = 0x6e6b0002;
constexpr long kNoCoalescing = 0;

// Switches the modification notifications off, except the kinds in keep; returns the old mask.
long quieten(EditArea &edit, unsigned long keep)
{
    const long mask = edit.SendScintilla(Sci::SCI_GETMODEVENTMASK);
    edit.SendScintilla(Sci::SCI_SETMODEVENTMASK, keep);
    return mask;
}

// Puts the mask back and says once what QScintilla's own handler of the missed
// notifications would have said: it emits exactly these two.
void speakUp(EditArea &edit, long mask, long linesBefore)
{
    edit.SendScintilla(Sci::SCI_SETMODEVENTMASK, (unsigned long)mask);
    // Without text notifications the edit area says it itself at the next update.
    if (!(mask & (Sci::SC_MOD_INSERTTEXT | Sci::SC_MOD_DELETETEXT)))
        return;
    emit edit.textChanged();
    if (edit.SendScintilla(Sci::SCI_GETLINECOUNT) != linesBefore)
        emit edit.linesChanged();
}

class QuietModifications {
public:
    QuietModifications(EditArea &edit, unsigned long keep)
        : m_edit(edit), m_lines(edit.SendScintilla(Sci::SCI_GETLINECOUNT)), m_mask(quieten(edit, keep))
    {
    }
    ~QuietModifications() { speakUp(m_edit, m_mask, m_lines); }
    QuietModifications(const QuietModifications &) = delete;
    QuietModifications &operator=(const QuietModifications &) = delete;

private:
    EditArea &m_edit;
    long m_lines;
    long m_mask;
};

// Lives beside the edit area and hears the markers when undo or redo reaches them: undo
// meets the end marker first, redo the start marker. Between the two the replay is quiet.
class QuietReplay : public QObject {
public:
    explicit QuietReplay(EditArea &edit) : QObject(&edit), m_edit(edit)
    {
        setObjectName(name());
        connect(&edit, &Sci::SCN_MODIFIED, this,
                [this](int, int type, const char *, int, int, int, int, int, int token, int) {
                    onModified(type, token);
                });
    }

    static void ensureFor(EditArea &edit)
    {
        if (!edit.findChild<QObject *>(name(), Qt::FindDirectChildrenOnly))
            new QuietReplay(edit);
    }

private:
    static QString name() { return QStringLiteral("bulkreplace::QuietReplay"); }

    void onModified(int type, int token)
    {
        if (!(type & (Sci::SC_PERFORMED_UNDO | Sci::SC_PERFORMED_REDO)))
            return;
        if ((type & Sci::SC_MOD_CONTAINER) && (token == kChangeStarts || token == kChangeEnds)) {
            const int entry = (type & Sci::SC_PERFORMED_UNDO) ? kChangeEnds : kChangeStarts;
            if (token != entry)
                m_quiet.reset();
            else if (!m_quiet)
                m_quiet.emplace(m_edit, Sci::SC_MOD_CONTAINER | Sci::SC_LASTSTEPINUNDOREDO);
        } else if (type & Sci::SC_LASTSTEPINUNDOREDO) {
            // A replay always ends here; never leave the notifications off past it.
            m_quiet.reset();
        }
    }

    EditArea &m_edit;
    std::optional<QuietModifications> m_quiet;
};

}  // namespace

BulkChange::BulkChange(EditArea &edit) : m_edit(edit), m_lines(edit.SendScintilla(Sci::SCI_GETLINECOUNT))
{
    QuietReplay::ensureFor(edit);
    m_mask = quieten(edit, 0);
    m_edit.SendScintilla(Sci::SCI_BEGINUNDOACTION);
}

BulkChange::~BulkChange()
{
    // The markers only around real changes: an empty group leaves no undo step.
    if (m_changes > 0)
        m_edit.SendScintilla(Sci::SCI_ADDUNDOACTION, (unsigned long)kChangeEnds, kNoCoalescing);
    m_edit.SendScintilla(Sci::SCI_ENDUNDOACTION);
    if (m_changes > 0)
        speakUp(m_edit, m_mask, m_lines);
    else
        m_edit.SendScintilla(Sci::SCI_SETMODEVENTMASK, (unsigned long)m_mask);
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
    // miscounts a change that joins or splits a CR LF pair at one of its ends, and so does
    // its undo. Taking a CR just before and an LF just after into the change keeps every
    // pair away from its ends.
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
    if (m_changes == 0)
        m_edit.SendScintilla(Sci::SCI_ADDUNDOACTION, (unsigned long)kChangeStarts, kNoCoalescing);
    m_edit.SendScintilla(Sci::SCI_SETTARGETRANGE, (unsigned long)begin, long(end));
    m_edit.SendScintilla(Sci::SCI_REPLACETARGET, uintptr_t(text.size()), text.empty() ? "" : text.data());
    ++m_changes;
}

void placeCaret(EditArea &edit, std::size_t caret)
{
    // An empty selection at the caret, scrolled into view; up and down keep its column.
    edit.SendScintilla(Sci::SCI_GOTOPOS, (unsigned long)caret);
    edit.SendScintilla(Sci::SCI_CHOOSECARETX);
}

}  // namespace bulkreplace
