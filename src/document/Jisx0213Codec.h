#pragma once
// Shift_JIS-2004, EUC-JIS-2004 and ISO-2022-JP-2004: the encodings of JIS X 0213:2004. One
// character table serves all three. It is built once, on first use, from glibc's EUC-JISX0213
// converter, asked one code at a time, which stays the source of truth for the characters; the
// byte forms of the three encodings follow from plane, row and cell. glibc's converters are not
// used on texts: where a character of two code points meets the end of a buffer (the caller's, or
// one of their own inside a large text), their JIS X 0213 decoders stop with E2BIG and make no
// progress again; their ISO-2022-JP-3 writes the 2000 designation; their Shift_JISX0213 reads
// 0x5C and 0x7E as YEN SIGN and OVERLINE; and they take two to three times as long (bench_jisx0213).
//
// Where the codec differs from glibc's converters on purpose:
// - Shift_JIS-2004 bytes 0x00-0x7F are ASCII, as in the CP932 codec, so that a backslash stays a
//   backslash when a file turns out to be Shift_JIS-2004 rather than CP932.
// - ISO-2022-JP-2004 designates ASCII (ESC ( B), JIS X 0208 (ESC $ B) for the characters JIS X
//   0208 has, plane 1 (ESC $ ( Q) for the rest of plane 1 and plane 2 (ESC $ ( P); a character
//   keeps the code it has in plane 1 whichever of the two designations carries it.
// - The member of a code-point family (CodePointFamilies.h) that the table lacks is written as
//   the bytes of the one it has.
#include "document/CodecLoop.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace document::jisx0213 {

enum class Variant { ShiftJis2004, EucJis2004, Iso2022Jp2004 };

// "Shift_JIS-2004", "EUC-JIS-2004", "ISO-2022-JP-2004".
const char *variantName(Variant variant);

// False when glibc offered no EUC-JISX0213 converter to build the table from (then nothing
// decodes, and only an empty text encodes).
bool available();

// Appends the UTF-8 of in to out; CR LF, a lone CR and a lone LF each become CR LF and are
// counted. False at bytes that are not in the encoding and at bytes that encode() would not give
// back: a base character and a combining mark in two codes where one code holds the pair, and in
// ISO-2022-JP-2004 any escape sequence other than those encode() writes, where it writes them.
// Then out is unspecified.
bool decode(Variant variant, std::string_view in, std::string &out, Breaks &breaks);

// Appends the bytes of the UTF-8 text to out, each CR LF written as style (a lone CR or LF stays
// as it is). A base character followed by a combining mark is written as the one code of the
// pair where JIS X 0213 has one. Returns false at the first character the encoding lacks or at
// invalid UTF-8, and says where in stop; nothing is ever substituted.
// ISO-2022-JP-2004 returns to ASCII before every CR and LF, so a text cut after a CR LF encodes
// piece by piece to the same bytes.
bool encode(Variant variant, std::string_view utf8, LineEnd style, std::string &out, EncodeStop &stop);

// Whether a decoded text holds a character of the Private Use Area (U+E000-U+F8FF): CP932 reads
// its user-defined lead bytes 0xF0-0xF9, where Shift_JIS-2004 keeps plane 2, as such characters.
bool hasPrivateUse(std::string_view utf8Text);

}  // namespace document::jisx0213
