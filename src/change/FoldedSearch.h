#pragma once
// The run's search in a document whose encoding writes two code points of a family (〜 U+301C and
// ～ U+FF5E, ...) as the same bytes: there they are one character of the file, and a search for
// either finds both. The occurrences may then differ from each other in their bytes, and in their
// length (¢ U+00A2 has two bytes, ￠ U+FFE0 three); each one's text is kept, so that undo gives
// back exactly what was there.
#include "change/ChangeRun.h"
#include "document/CodePointFamilies.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace change {

struct FoldedPlan {
    ChangePlan plan;
    // The texts the occurrences have, the first occurrence's first; the needle when none is found.
    std::vector<std::string> forms;
    // Which of forms occurrence i has; empty when every occurrence has forms[0].
    std::vector<std::uint16_t> formOf;

    bool mixed() const { return !formOf.empty(); }
    std::size_t lengthOf(std::size_t i) const { return forms[formOf.empty() ? 0 : formOf[i]].size(); }
    std::string_view textOf(std::size_t i) const { return forms[formOf.empty() ? 0 : formOf[i]]; }
};

// The non-overlapping occurrences of needle taken from the front, each member of a family in
// `same` matching either member; with no family in the needle, findOccurrences itself. Empty
// needle: none. One scan, on other cores for a large text.
FoldedPlan findFolded(std::string_view text, std::string_view needle, std::span<const document::SharedForm> same);

// The same checks and results as ChangeRun's for a plan whose occurrences differ in their bytes.
std::optional<std::size_t> firstLineLongerAfter(std::string_view text, const FoldedPlan &found,
                                                std::string_view replacement, std::size_t maxChars);
// Bytes of all occurrences before occurrence i (i up to the count).
std::size_t bytesBefore(const FoldedPlan &found, std::size_t i);
// The caret after the run: right after the last inserted text.
std::size_t caretAfter(const FoldedPlan &found, std::size_t replacementSize);

// A whole text, built without first filling it with zeros.
struct WholeText {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::string_view view() const { return {bytes.get(), size}; }
};

// The whole text after the run, built from the text before it; or, with undo, the text before
// the run built from the text after it. In parts on other cores.
WholeText changedText(std::string_view text, const FoldedPlan &found, std::string_view replacement, bool undo);

}  // namespace change
