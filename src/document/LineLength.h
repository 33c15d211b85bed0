#pragma once
// How long a line the edit area can take. Scintilla lays a whole line out at once, through Qt's
// text layout, before it draws any of it and again after each change to it: at about half a
// microsecond per character, a line of tens of millions of characters makes opening the file
// and every keystroke on that line a wait of minutes. Files with longer lines are refused.
#include <cstddef>
#include <optional>
#include <string_view>

namespace document {

// About half a second per keystroke on such a line (a second for Japanese text).
inline constexpr std::size_t MaxLineChars = std::size_t(1) << 20;

struct LongLine {
    std::size_t line = 0;   // counted from 1
    std::size_t chars = 0;  // characters (code points), its CR LF not counted
};

// The first line of a document text (lines ended by LF or CR LF, the last one maybe unended)
// that has more than maxChars characters; none when every line fits.
std::optional<LongLine> firstLineLongerThan(std::string_view text, std::size_t maxChars);

}  // namespace document
