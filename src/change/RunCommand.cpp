#include "change/RunCommand.h"

#include "change/ChangeRun.h"
#include "edit/EditArea.h"

namespace change {

size_t runChange(EditArea &edit, const QString &find, const QString &replacement)
{
    // An empty search string would match everywhere without end: such a run changes nothing.
    if (find.isEmpty())
        return 0;
    const QByteArray needle = find.toUtf8();
    const QByteArray with = replacement.toUtf8();
    const ChangeResult r = changeAll(edit.bytes(), std::string_view(needle.constData(), size_t(needle.size())),
                                     std::string_view(with.constData(), size_t(with.size())));
    if (r.count > 0)
        edit.replaceRange(int64_t(r.spanBegin), int64_t(r.spanEnd), r.newSpan, int64_t(r.caret));
    return r.count;
}

}  // namespace change
