#pragma once
// The delete/replace run as a pure function over the edit area's UTF-8 bytes.
//
// The run searches from the front, replaces, and goes on right after the inserted
// text, so it never searches inside inserted text and never goes back. Everything
// after the search position is therefore still the original text, and the run's
// occurrences are exactly the non-overlapping occurrences of the search string in
// the original text, taken from the front. A valid UTF-8 needle in valid UTF-8
// text matches only at character boundaries, so a byte search finds the same
// occurrences as a character search.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace change {

struct ChangePlan {
    // Byte offsets of the occurrences in the original text, front to back, no overlap.
    std::vector<std::size_t> matches;
};

// A plan kept small, for as long as a run can be undone: the distances between occurrences as
// numbers of one or a few bytes each instead of eight.
class CompactPlan {
public:
    explicit CompactPlan(const ChangePlan &plan);
    ChangePlan expand() const;
    std::size_t size() const { return m_count; }
    std::size_t front() const { return m_front; }

private:
    std::vector<unsigned char> m_bytes;
    std::size_t m_count = 0;
    std::size_t m_front = 0;
};

// Empty needle: no occurrences (the run would otherwise never end).
ChangePlan findOccurrences(std::string_view text, std::string_view needle);

// Where a large text is cut to be searched on several cores: pieces of about `piece` bytes, each
// ending after an LF, so that a needle without LF never straddles two. From 0 to the text's size.
std::vector<std::size_t> cutsAfterLineFeeds(std::string_view text, std::size_t piece);

struct ChangeResult {
    // Replaces bytes [spanBegin, spanEnd) of the old text: from the first occurrence
    // to the end of the last, so a sparse run does not copy the whole document.
    std::string newSpan;
    std::size_t spanBegin = 0;
    std::size_t spanEnd = 0;
    // Byte offset in the new text right after the last inserted text
    // (after a deletion: where the last deleted occurrence began).
    std::size_t caret = 0;
    // 0 means nothing changes: newSpan is empty and every offset is 0.
    std::size_t count = 0;
};

ChangeResult changeAll(std::string_view text, std::string_view needle, std::string_view replacement);

// The same from occurrences already found, for a caller that looked at the plan first.
ChangeResult changeAll(std::string_view text, const ChangePlan &plan, std::size_t needleSize,
                       std::string_view replacement);

// Where occurrence `index` of the plan begins in the new text, and the caret after the run.
std::size_t newOffset(const ChangePlan &plan, std::size_t index, std::size_t needleSize, std::size_t replacementSize);
std::size_t caretAfter(const ChangePlan &plan, std::size_t needleSize, std::size_t replacementSize);

// The first line of the text after the run that would have more than maxChars characters, as
// its number from 1; none when every line fits. Only the lines that an occurrence touches change,
// and only those are counted. A lone CR counts as part of its line.
std::optional<std::size_t> firstLineLongerAfter(std::string_view text, const ChangePlan &plan, std::size_t needleSize,
                                                std::string_view replacement, std::size_t maxChars);
// The same for occurrences of different lengths: occurrence i has lengthOf(i) bytes.
std::optional<std::size_t> firstLineLongerAfter(std::string_view text, const ChangePlan &plan,
                                                const std::function<std::size_t(std::size_t)> &lengthOf,
                                                std::string_view replacement, std::size_t maxChars);

}  // namespace change
