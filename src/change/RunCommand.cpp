#include "change/RunCommand.h"

#include "change/FoldedSearch.h"
#include "document/LineLength.h"
#include "edit/BulkReplace.h"
#include "edit/EditArea.h"
#include "platform/Memory.h"
#include "platform/Parallel.h"

#include <QObject>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <vector>

namespace change {

namespace {

using Sci = QsciScintillaBase;

std::string_view view(const QByteArray &bytes)
{
    return {bytes.constData(), size_t(bytes.size())};
}

// The occurrences of one hand-over: where occurrence i begins in the text before it, and how
// long it is there. A run's occurrences are its plan; undoing it hands over the inserted texts,
// which stand where newOffset() puts them.
struct Occurrences {
    const ChangePlan &plan;
    std::size_t before;  // bytes of an occurrence in the text before this hand-over
    std::size_t after;   // bytes that go in its place
    bool inserted;       // the occurrences are the inserted texts of the plan's run
    std::size_t size() const { return plan.matches.size(); }
    std::size_t at(std::size_t i) const { return inserted ? newOffset(plan, i, after, before) : plan.matches[i]; }
};

template <class Matches>
std::size_t groupEndOf(const Matches &m, std::size_t first, std::size_t size, const Handover &how)
{
    std::size_t end = first + 1;
    while (end < m.size() && m.at(end) - (m.at(end - 1) + size) < how.joinBelow
           && m.at(end) + size - m.at(first) <= how.pieceBytes)
        ++end;
    return end;
}

struct PlanMatches {
    const ChangePlan &plan;
    std::size_t size() const { return plan.matches.size(); }
    std::size_t at(std::size_t i) const { return plan.matches[i]; }
};

// Hands the change over group by group, front to back; each group is one change at the place
// where its first occurrence stands now that the groups before it changed. Returns how many
// occurrences went in; a failure part way leaves that many changed.
void handOver(bulkreplace::BulkChange &change, const Occurrences &m, std::string_view with, const Handover &how,
              std::size_t &done)
{
    ChangePlan group;
    while (done < m.size()) {
        const std::size_t first = done;
        const std::size_t end = groupEndOf(m, first, m.before, how);
        // Where the group begins now: the occurrences before it have their new length.
        const std::size_t at = m.at(first) + first * m.after - first * m.before;
        if (end == first + 1) {
            change.replace(at, at + m.before, with);
        } else {
            // The group's old text is still in the buffer, just after the last change.
            const std::size_t length = m.at(end - 1) + m.before - m.at(first);
            group.matches.clear();
            for (std::size_t k = first; k < end; ++k)
                group.matches.push_back(m.at(k) - m.at(first));
            const ChangeResult r = changeAll(change.bytes(at, length), group, m.before, with);
            change.replace(at, at + length, r.newSpan);
        }
        done = end;
    }
}

// How many bytes of the text the groups of a hand-over would rewrite.
std::size_t rewrittenBytes(const Occurrences &m, const Handover &how)
{
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < m.size();) {
        const std::size_t end = groupEndOf(m, i, m.before, how);
        bytes += m.at(end - 1) + m.before - m.at(i);
        i = end;
    }
    return bytes;
}

// The whole text after the hand-over, built from the present one, in parts on other cores.
// With spent (the plan that m reads, not needed after this), each part gives back the pages of the
// occurrences it has used: the plan's memory then goes as the new text's comes, and is not held
// beside all of it.
WholeText wholeNewText(std::string_view text, const Occurrences &m, std::string_view with, ChangePlan *spent)
{
    const std::size_t n = m.size();
    WholeText out{std::make_unique_for_overwrite<char[]>(text.size() - n * m.before + n * with.size() + 1),
                  text.size() - n * m.before + n * with.size()};
    // Part k takes the occurrences [n * k / parts, n * (k + 1) / parts) and the text before each;
    // the last also the text after the last occurrence. Where each starts is read first, so that
    // a part reads no occurrence but its own.
    const std::size_t parts = std::min<std::size_t>(std::max<std::size_t>(n / 4096, 1), 4 * parallel::threads());
    std::vector<std::size_t> starts(parts);
    for (std::size_t k = 1; k < parts; ++k)
        starts[k] = m.at(n * k / parts - 1) + m.before;
    parallel::forEach(parts, [&](std::size_t k) {
        const std::size_t first = n * k / parts, end = n * (k + 1) / parts;
        std::size_t from = starts[k];
        char *o = out.bytes.get() + from + first * with.size() - first * m.before;
        for (std::size_t i = first; i < end; ++i) {
            const std::size_t at = m.at(i);
            std::memcpy(o, text.data() + from, at - from);
            o += at - from;
            std::memcpy(o, with.data(), with.size());
            o += with.size();
            from = at + m.before;
        }
        if (k + 1 == parts)
            std::memcpy(o, text.data() + from, text.size() - from);
        if (spent)
            memory::letGo(spent->matches.data() + first, (end - first) * sizeof(std::size_t));
    });
    if (spent)
        ChangePlan().matches.swap(spent->matches);
    return out;
}

// Makes a run, or undoes it, quietly and outside Scintilla's undo history. If memory runs out
// part way, the occurrences already changed are changed back before the failure goes on.
// The plan is not needed any more once the new text is built: `spent` then gives it up, to keep
// the peak of memory low.
void carryOut(EditArea &edit, const ChangePlan &plan, std::string_view needle, std::string_view replacement,
              const Handover &how, bool undo, ChangePlan *spent = nullptr)
{
    const Occurrences forward{plan, needle.size(), replacement.size(), false};
    const Occurrences backward{plan, replacement.size(), needle.size(), true};
    const Occurrences &m = undo ? backward : forward;
    if (how.wholeTextAbove <= 1.0 && double(rewrittenBytes(m, how)) > how.wholeTextAbove * double(edit.byteLength())) {
        // Scintilla frees the buffer of a document whose whole text goes, and allocates one just
        // large enough for the new text: that allocation must be sure before anything changes.
        const std::size_t newBytes = std::size_t(edit.byteLength()) - m.size() * m.before
                                     + m.size() * (undo ? needle.size() : replacement.size());
        if (!edit.holdReserveFor(newBytes))
            throw std::bad_alloc();
        // Built before anything changes; then one change that cannot stop halfway.
        const WholeText next = wholeNewText(edit.bytes(), m, undo ? needle : replacement, spent);
        bulkreplace::BulkChange change(edit);
        memory::Commit commit;
        change.replace(0, std::size_t(edit.byteLength()), next.view());
        return;
    }
    bulkreplace::BulkChange change(edit);
    memory::Commit commit;
    std::size_t done = 0;
    try {
        handOver(change, undo ? backward : forward, undo ? needle : replacement, how, done);
    } catch (const std::bad_alloc &) {
        ChangePlan made;
        made.matches.assign(plan.matches.begin(), plan.matches.begin() + std::ptrdiff_t(done));
        const Occurrences back{made, undo ? needle.size() : replacement.size(),
                               undo ? replacement.size() : needle.size(), !undo};
        std::size_t undone = 0;
        try {
            handOver(change, back, undo ? replacement : needle, how, undone);
        } catch (const std::bad_alloc &) {
        }
        throw;
    }
}

// The same for occurrences that differ in their bytes: the whole text goes in as one change.
void carryOutMixed(EditArea &edit, const FoldedPlan &found, std::string_view replacement, bool undo)
{
    const std::size_t n = found.plan.matches.size();
    const std::size_t foundBytes = bytesBefore(found, n);
    const std::size_t length = std::size_t(edit.byteLength());
    const std::size_t newBytes = undo ? length - n * replacement.size() + foundBytes
                                      : length - foundBytes + n * replacement.size();
    if (!edit.holdReserveFor(newBytes))
        throw std::bad_alloc();
    const WholeText next = changedText(edit.bytes(), found, replacement, undo);
    bulkreplace::BulkChange change(edit);
    memory::Commit commit;
    change.replace(0, length, next.view());
}

// The runs' own undo steps. Scintilla's history holds one marker per run; this keeps what the
// run changed (its occurrences and the two texts: a few bytes per occurrence instead of copies of
// the replaced text) and makes the change backwards or forwards when undo or redo reaches the
// marker. Scintilla announces the marker from inside its undo, where the text may not change, so
// the change is made right after, when the edit area says the undo is done.
class RunHistory : public QObject {
public:
    static RunHistory &of(EditArea &edit)
    {
        if (auto *h = edit.findChild<RunHistory *>(name(), Qt::FindDirectChildrenOnly))
            return *h;
        return *new RunHistory(edit);
    }

    // Keeps a run that is about to be made; its token is put into the history once it is made.
    int keep(const ChangePlan &plan, std::string needle, std::string replacement, const Handover &how)
    {
        forgetUnreachable();
        const int token = m_nextToken++;
        m_steps.emplace(token, Step{CompactPlan(plan), std::move(needle), std::move(replacement), how, true, {}, {}});
        return token;
    }
    // A run whose occurrences differ in their bytes: each one's text is kept.
    int keep(const FoldedPlan &found, std::string replacement)
    {
        forgetUnreachable();
        const int token = m_nextToken++;
        m_steps.emplace(token, Step{CompactPlan(found.plan), std::string(), std::move(replacement), kWholeText, true,
                                    found.forms, found.formOf});
        return token;
    }
    void drop(int token) { m_steps.erase(token); }

private:
    struct Step {
        CompactPlan plan;
        std::string needle;
        std::string replacement;
        Handover how;
        bool made;
        // For occurrences that differ in their bytes: their texts, and which is each one's.
        std::vector<std::string> forms;
        std::vector<std::uint16_t> formOf;
    };

    explicit RunHistory(EditArea &edit) : QObject(&edit), m_edit(edit)
    {
        setObjectName(name());
        connect(
            &edit, &Sci::SCN_MODIFIED, this,
            [this](int, int type, const char *, int, int, int, int, int, int token, int) { announced(type, token); });
        connect(&edit, &EditArea::undoneOrRedone, this, &RunHistory::makePending);
        connect(&edit, &EditArea::documentReplaced, this, [this] {
            m_steps.clear();
            m_pending.reset();
        });
    }
    static QString name() { return QStringLiteral("change::RunHistory"); }

    void announced(int type, int token)
    {
        if (!(type & Sci::SC_MOD_CONTAINER) || !(type & (Sci::SC_PERFORMED_UNDO | Sci::SC_PERFORMED_REDO)))
            return;
        if (m_steps.count(token))
            m_pending = Pending{token, bool(type & Sci::SC_PERFORMED_UNDO)};
    }

    void makePending()
    {
        if (!m_pending)
            return;
        const Pending p = *m_pending;
        m_pending.reset();
        Step &step = m_steps.at(p.token);
        FoldedPlan found;
        ChangePlan &plan = found.plan;
        try {
            plan = step.plan.expand();
            if (step.formOf.empty()) {
                carryOut(m_edit, plan, step.needle, step.replacement, step.how, p.undo);
            } else {
                found.forms = step.forms;
                found.formOf = step.formOf;
                carryOutMixed(m_edit, found, step.replacement, p.undo);
            }
        } catch (const std::bad_alloc &) {
            // The text is as it was before the undo or redo: so must the history be.
            memory::Commit commit;
            m_edit.SendScintilla(p.undo ? Sci::SCI_REDO : Sci::SCI_UNDO);
            m_pending.reset();
            throw;
        }
        step.made = !p.undo;
        bulkreplace::placeCaret(m_edit, p.undo ? plan.matches.front()
                                        : step.formOf.empty()
                                            ? caretAfter(plan, step.needle.size(), step.replacement.size())
                                            : caretAfter(found, step.replacement.size()));
    }

    // A step that was undone and can no longer be redone (something else was done since).
    void forgetUnreachable()
    {
        if (m_edit.isRedoAvailable())
            return;
        for (auto it = m_steps.begin(); it != m_steps.end();)
            it = it->second.made ? std::next(it) : m_steps.erase(it);
    }

    struct Pending {
        int token;
        bool undo;
    };
    EditArea &m_edit;
    std::map<int, Step> m_steps;
    std::optional<Pending> m_pending;
    int m_nextToken = 0x6e6b0100;
};

// How many line breaks a text has, CR LF counted once.
std::size_t breaksIn(std::string_view s)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        n += s[i] == '\n' || (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n'));
    return n;
}

}  // namespace

namespace {
// The change itself, once everything is prepared: the text changes and the run's undo step goes
// in; out of memory, the step kept for it is dropped and the user is told.
template <class CarryOut>
std::size_t applyPrepared(EditArea &edit, RunHistory &history, int token, std::size_t caret, std::size_t count,
                          CarryOut &&carry)
{
    try {
        carry();
        bulkreplace::addUndoMarker(edit, token);
    } catch (const std::bad_alloc &) {
        history.drop(token);
        emit edit.outOfMemory();
        return 0;
    }
    bulkreplace::placeCaret(edit, caret);
    return count;
}

// A run whose occurrences differ in their bytes (code-point families taken as one character).
// Called with everything but the occurrences still to check; the same steps as runChange's.
size_t runMixed(EditArea &edit, FoldedPlan &found, const QByteArray &with, RunHistory &history)
{
    const std::size_t count = found.plan.matches.size();
    if (const auto line = firstLineLongerAfter(edit.bytes(), found, view(with), document::MaxLineChars)) {
        emit edit.lineTooLong(qint64(*line));
        return 0;
    }
    std::size_t growth = 0;
    for (std::size_t i = 0; i < count; ++i)
        growth += std::size_t(with.size()) > found.lengthOf(i) ? std::size_t(with.size()) - found.lengthOf(i) : 0;
    // The forms differ in code points that are not line breaks.
    const std::size_t breaks = breaksIn(found.forms.front());
    const std::size_t addedLines = breaksIn(view(with)) > breaks ? count * (breaksIn(view(with)) - breaks) : 0;
    if (!edit.admitBytes(growth, addedLines))
        return 0;
    const std::size_t caret = caretAfter(found, std::size_t(with.size()));
    const int token = history.keep(found, with.toStdString());
    return applyPrepared(edit, history, token, caret, count, [&] { carryOutMixed(edit, found, view(with), false); });
}
}  // namespace

std::size_t groupEnd(const ChangePlan &plan, std::size_t first, std::size_t needleSize, const Handover &how)
{
    return groupEndOf(PlanMatches{plan}, first, needleSize, how);
}

size_t runChange(EditArea &edit, const QString &find, const QString &replacement, const Handover &how,
                 std::span<const document::SharedForm> sameCharacter)
{
    // An empty search string would match everywhere without end: such a run changes nothing.
    if (find.isEmpty())
        return 0;
    // Everything is prepared first: running out of memory here changes nothing.
    RunHistory &history = RunHistory::of(edit);
    int token = 0;
    std::size_t count = 0;
    std::size_t caret = 0;
    QByteArray needle, with;
    ChangePlan plan;
    try {
        needle = find.toUtf8();
        with = replacement.toUtf8();
        FoldedPlan found = findFolded(edit.bytes(), view(needle), sameCharacter);
        if (found.plan.matches.empty())
            return 0;
        if (found.mixed())
            return runMixed(edit, found, with, history);
        // Every occurrence has the same bytes: the run replaces those.
        needle = QByteArray::fromStdString(found.forms.front());
        plan = std::move(found.plan);
        if (const auto line = firstLineLongerAfter(edit.bytes(), plan, size_t(needle.size()), view(with),
                                                   document::MaxLineChars)) {
            emit edit.lineTooLong(qint64(*line));
            return 0;
        }
        count = plan.matches.size();
        const std::size_t growth = with.size() > needle.size() ? count * size_t(with.size() - needle.size()) : 0;
        const std::size_t addedLines = breaksIn(view(with)) > breaksIn(view(needle))
                                           ? count * (breaksIn(view(with)) - breaksIn(view(needle)))
                                           : 0;
        if (!edit.admitBytes(growth, addedLines))
            return 0;
        caret = caretAfter(plan, size_t(needle.size()), size_t(with.size()));
        token = history.keep(plan, needle.toStdString(), with.toStdString(), how);
    } catch (const std::bad_alloc &) {
        emit edit.outOfMemory();
        return 0;
    }
    return applyPrepared(edit, history, token, caret, count,
                         [&] { carryOut(edit, plan, view(needle), view(with), how, false, &plan); });
}

}  // namespace change
