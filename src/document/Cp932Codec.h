#pragma once
// A table-driven CP932 (Windows-31J) codec. The tables are built once, on first use, from ICU's
// converter, which stays the source of truth; the loops here only make the common case fast.
#include "document/CodecLoop.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace document::cp932 {

using FormMap = std::map<char32_t, std::uint16_t>;
using FormOrder = std::map<char32_t, std::vector<std::uint16_t>>;
using FormCount = std::map<char32_t, std::uint32_t>;

enum class DecodeStatus { Ok, BadBytes, MixedForms };

// Appends the UTF-8 of in to out; CR LF, a lone CR and a lone LF each become CR LF and are
// counted. forms receives every multi-form character met with the code it had (the first one
// when mixed; order then receives the code of each occurrence of that character, counts how
// often each occurred). MixedForms (reported only when !acceptMixed) and BadBytes leave out
// unspecified.
DecodeStatus decode(std::string_view in, std::string &out, Breaks &breaks, FormMap &forms, bool acceptMixed,
                    bool *mixed = nullptr, FormOrder *order = nullptr, FormCount *counts = nullptr);

// The byte forms of a file decoded in pieces, gathered piece by piece in order.
class FormsOfPieces {
public:
    // One piece's forms, order and counts, as decode() gave them.
    void add(const FormMap &forms, const FormOrder &order, const FormCount &counts);
    // Whether some character came in more than one form over all pieces.
    bool mixed() const;
    // The forms and order of the whole file, as decode() gives them for it.
    void result(FormMap &forms, FormOrder &order) const;

private:
    struct Piece {
        FormMap forms;
        FormOrder order;
        FormCount counts;
    };
    std::vector<Piece> m_pieces;
};

// Appends the CP932 bytes of the UTF-8 text to out, each CR LF written as style. Returns false at
// the first character that CP932 lacks or at invalid UTF-8, and says where in stop.
// A character of order whose count in the text equals its list is written in the listed forms.
bool encode(std::string_view utf8, LineEnd style, const FormMap &forms, std::string &out, EncodeStop &stop,
            const FormOrder &order = {});

// For U+301C, U+2016, U+2212, U+00A2, U+00A3, U+00AC and U+2014: the character that CP932's table
// reads from the bytes these stand for in JIS (U+FF5E for U+301C, ...); 0 for any other.
char16_t jisCounterpart(char32_t ch);

// False when ICU offered no CP932 converter (then nothing decodes or encodes as CP932).
bool available();

// The size decode gives for valid bytes, found without decoding; none at bytes it refuses for
// certain. For bytes that decode refuses, any result.
std::optional<std::size_t> decodedLength(std::string_view in);

// The table's view of one character, for tests: the code it is written as by default (0 when
// none), and how many byte sequences decode to it.
std::uint16_t preferredCode(char32_t ch);
int formCount(char32_t ch);

}  // namespace document::cp932
