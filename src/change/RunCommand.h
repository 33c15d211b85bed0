#pragma once
#include <QString>

class EditArea;

namespace change {

// One delete or replace run over the whole edit text, handed to the edit area as one
// undoable change. An empty replacement deletes. Returns how many occurrences changed.
size_t runChange(EditArea &edit, const QString &find, const QString &replacement);

}  // namespace change
