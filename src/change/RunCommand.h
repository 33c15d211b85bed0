#pragma once
#include "change/ChangeRun.h"
#include "document/CodePointFamilies.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

class EditArea;

namespace change {

// What a run does with each occurrence; the values are the option pair's elements.
enum class Mode : std::int16_t { Replace = 0, Delete = 1 };

// How a run hands its result to the edit area, always as one undo step. An occurrence that
// follows the one before it by fewer than joinBelow unchanged bytes goes in together with it
// as one change, the text between them rewritten, while that change spans at most pieceBytes
// of the old text. Rewritten text costs time per byte, a change costs time per change: close
// occurrences are cheaper together, distant ones apart.
// When the groups would rewrite more than wholeTextAbove of the text, the whole new text goes in
// as one change instead: Scintilla deletes a whole document without walking it, and then walks
// only the new text, where a rewritten group costs a walk over both its old and its new text.
struct Handover {
    std::size_t joinBelow;
    std::size_t pieceBytes;
    double wholeTextAbove = 2.0;  // a share of the text's bytes; above 1, never
};
// Everything from the first occurrence to the end of the last as one change.
inline constexpr Handover kOneSpan{SIZE_MAX, SIZE_MAX};
// One change per occurrence.
inline constexpr Handover kEachOccurrence{0, 0};
// The whole new text as one change, however few the occurrences.
inline constexpr Handover kWholeText{SIZE_MAX, SIZE_MAX, 0.0};
// What a run does. Measured by bench_run on 140 MB: a change costs about 0.5 us (2 us when it
// adds or removes lines), a rewritten byte about 3 ns in each direction. Joining below 256 bytes
// leaves sparse occurrences single; a run that would rewrite more than a quarter of the text
// goes in whole.
inline constexpr Handover kGrouped{256, std::size_t(1) << 20, 0.25};

// One past the last occurrence of the group that starts with plan.matches[first].
std::size_t groupEnd(const ChangePlan &plan, std::size_t first, std::size_t needleSize, const Handover &how);

// One delete or replace run over the whole edit text, as one undoable change, the caret
// after the last inserted text with nothing selected. An empty replacement deletes.
// Returns how many occurrences changed; with none, text and selection stay as they were.
// A run that would make a line longer than Open allows, or that memory cannot hold, changes
// nothing either: the edit area reports it (lineTooLong, outOfMemory) and 0 is returned.
// `how` is for measurements and tests; undo and redo hand over the same way.
// In a document whose encoding writes both members of a family as the same bytes (sameCharacter,
// from document::sharedForms), either member of the search string finds both; what each
// occurrence was comes back on undo.
size_t runChange(EditArea &edit, const QString &find, const QString &replacement, const Handover &how = kGrouped,
                 std::span<const document::SharedForm> sameCharacter = {});

}  // namespace change
