/*
 * Finds the first overlong line by hopping from LF to LF with memchr, decoding UTF-8 only where a
 * line's byte count already exceeds the limit.
 */
#include "document/LineLength.h"

#include "document/Utf8.h"

#include <cstring>

namespace document {

std::optional<LongLine> firstLineLongerThan(std::string_view text, std::size_t maxChars)
{
    const char *p = text.data();
    const char *const end = p + text.size();
    for (std::size_t line = 1; p < end; ++line) {
        const void *lf = std::memchr(p, '\n', std::size_t(end - p));
        const char *lineEnd = lf ? static_cast<const char *>(lf) : end;
        std::string_view body(p, std::size_t(lineEnd - p));
        // A CR is dropped only before an LF; one that ends an unended last line counts as a
        // character.
        if (lf && body.ends_with('\r'))
            body.remove_suffix(1);
        // A character takes at least one byte: only a line with more bytes needs counting.
        if (body.size() > maxChars) {
            const std::size_t chars = utf8::codePoints(body);
            if (chars > maxChars)
                return LongLine{line, chars};
        }
        if (!lf)
            break;
        p = lineEnd + 1;
    }
    return std::nullopt;
}

}  // namespace document
