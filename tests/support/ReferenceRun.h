#pragma once
// A plain, slow model of the delete/replace run, step by step on character
// positions, to check the fast byte version against. Header-only and free of Qt
// so a fuzz target can include it as well.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

// The whole text after a run of change::changeAll: copies everything, so for tests only.
template <class ChangeResult>
std::string applied(std::string_view text, const ChangeResult &result)
{
    if (result.count == 0)
        return std::string(text);
    std::string out;
    out.reserve(text.size() - (result.spanEnd - result.spanBegin) + result.newSpan.size());
    out.append(text.substr(0, result.spanBegin));
    out.append(result.newSpan);
    out.append(text.substr(result.spanEnd));
    return out;
}

// Code points in the first byteOffset bytes of valid UTF-8 (counts the non-continuation bytes).
inline std::size_t codePointOffset(std::string_view utf8, std::size_t byteOffset)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < byteOffset && i < utf8.size(); ++i)
        n += (static_cast<unsigned char>(utf8[i]) & 0xc0) != 0x80;
    return n;
}

// Valid UTF-8 to code points; nullopt for anything malformed (overlong forms,
// surrogates, values past U+10FFFF, truncated sequences).
inline std::optional<std::u32string> decodeUtf8(std::string_view in)
{
    std::u32string out;
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        int extra;
        char32_t c;
        if (b0 < 0x80) {
            extra = 0;
            c = b0;
        } else if (b0 >= 0xc2 && b0 < 0xe0) {
            extra = 1;
            c = b0 & 0x1f;
        } else if (b0 >= 0xe0 && b0 < 0xf0) {
            extra = 2;
            c = b0 & 0x0f;
        } else if (b0 >= 0xf0 && b0 < 0xf5) {
            extra = 3;
            c = b0 & 0x07;
        } else {
            return std::nullopt;
        }
        if (in.size() - i <= static_cast<std::size_t>(extra))
            return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(in[i + k]);
            if ((b & 0xc0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (b & 0x3f);
        }
        if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10ffff)) || (c >= 0xd800 && c < 0xe000))
            return std::nullopt;
        out += c;
        i += extra + 1;
    }
    return out;
}

inline std::string encodeUtf8(std::u32string_view in)
{
    std::string out;
    for (char32_t c : in) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// 1-based position of the first occurrence of `needle` that begins at `start` or
// later, 0 for none; exact character comparison.
inline std::size_t findFrom(std::size_t start, std::u32string_view text, std::u32string_view needle)
{
    if (needle.size() > text.size())
        return 0;
    for (std::size_t p = start; p + needle.size() <= text.size() + 1; ++p) {
        bool same = true;
        for (std::size_t k = 0; k < needle.size() && same; ++k)
            same = text[p - 1 + k] == needle[k];
        if (same)
            return p;
    }
    return 0;
}

struct Outcome {
    std::u32string text;
    std::size_t count = 0;
    // Selection start (0-based, in the text as it stood then) of each occurrence.
    std::vector<std::size_t> selectionStarts;
    // Caret after the last replacement; meaningless when count is 0.
    std::size_t caret = 0;
};

// The run: search from s, select, replace, go on right after the inserted text.
// An empty needle changes nothing, since the loop would never end.
inline Outcome run(std::u32string text, std::u32string_view needle, std::u32string_view replacement)
{
    Outcome out;
    if (!needle.empty()) {
        std::size_t s = 1;
        for (std::size_t p = findFrom(s, text, needle); p != 0; p = findFrom(s, text, needle)) {
            const std::size_t selStart = p - 1;
            text.replace(selStart, needle.size(), replacement);
            out.selectionStarts.push_back(selStart);
            out.caret = selStart + replacement.size();
            ++out.count;
            s = out.caret + 1;
        }
    }
    out.text = std::move(text);
    return out;
}

}  // namespace reference
