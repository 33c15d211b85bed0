#include "change/RunCommand.h"

#include "edit/BulkReplace.h"
#include "edit/EditArea.h"

namespace change {

namespace {

std::optional<Handover> forced;

std::string_view view(const QByteArray &bytes)
{
    return {bytes.constData(), size_t(bytes.size())};
}

// Hands the run over group by group, front to back; each group is one change at the place
// where its first occurrence stands now that the groups before it changed.
void handOver(bulkreplace::BulkChange &change, const ChangePlan &plan, std::size_t needleSize,
              std::string_view replacement, const Handover &how)
{
    const auto &m = plan.matches;
    ChangePlan group;
    for (std::size_t i = 0; i < m.size();) {
        const std::size_t end = groupEnd(plan, i, needleSize, how);
        const std::size_t at = newOffset(plan, i, needleSize, replacement.size());
        if (end == i + 1) {
            change.replace(at, at + needleSize, replacement);
        } else {
            // The group's old text is still in the buffer, just after the last change.
            const std::size_t length = m[end - 1] + needleSize - m[i];
            group.matches.clear();
            for (std::size_t k = i; k < end; ++k)
                group.matches.push_back(m[k] - m[i]);
            const ChangeResult r = changeAll(change.bytes(at, length), group, needleSize, replacement);
            change.replace(at, at + length, r.newSpan);
        }
        i = end;
    }
}

}  // namespace

std::size_t groupEnd(const ChangePlan &plan, std::size_t first, std::size_t needleSize, const Handover &how)
{
    const auto &m = plan.matches;
    std::size_t end = first + 1;
    while (end < m.size() && m[end] - (m[end - 1] + needleSize) < how.joinBelow
           && m[end] + needleSize - m[first] <= how.pieceBytes)
        ++end;
    return end;
}

void forceHandover(std::optional<Handover> how)
{
    forced = how;
}

size_t runChange(EditArea &edit, const QString &find, const QString &replacement)
{
    // An empty search string would match everywhere without end: such a run changes nothing.
    if (find.isEmpty())
        return 0;
    const QByteArray needle = find.toUtf8();
    const QByteArray with = replacement.toUtf8();
    const ChangePlan plan = findOccurrences(edit.bytes(), view(needle));
    if (plan.matches.empty())
        return 0;
    {
        bulkreplace::BulkChange change(edit);
        handOver(change, plan, size_t(needle.size()), view(with), forced.value_or(kGrouped));
    }
    bulkreplace::placeCaret(edit, caretAfter(plan, size_t(needle.size()), size_t(with.size())));
    return plan.matches.size();
}

}  // namespace change
