#pragma once
// How a text file is written: its encoding, byte order mark and line ends, and for CP932 the byte
// forms it used, kept with the current file so that Save writes it back the same way.
#include <cstdint>
#include <map>
#include <vector>

namespace document {

enum class Encoding { Utf8, Utf16LE, Utf16BE, Cp932, EucJp, Iso2022Jp, ShiftJis2004, EucJis2004, Iso2022Jp2004 };
enum class LineEnd { CrLf, Lf, Cr };

// The system's encoding for text that never came from a file: CP932 or EUC-JP when the locale's
// code set says so, UTF-8 otherwise.
Encoding localeEncoding();
const char *encodingName(Encoding encoding);

// How the current file was written, kept with it so that Save writes it back the same way.
struct FileFormat {
    Encoding encoding = localeEncoding();
    bool bom = false;
    LineEnd lineEnd = LineEnd::CrLf;
    // CP932 only: each character that CP932 can write in more than one byte form (NEC row 13,
    // NEC-selected IBM extensions, IBM extensions) that the file contained, with the two-byte
    // code (lead << 8 | trail) it had there. A character not listed is written in the form ICU
    // prefers.
    std::map<char32_t, std::uint16_t> cp932Forms;
    // CP932 only: for a character that the file had in more than one form, the code of each
    // occurrence in order. Written back in that order while the document still holds exactly
    // as many of that character; otherwise every occurrence takes the form met first.
    std::map<char32_t, std::vector<std::uint16_t>> cp932FormOrder;

    bool operator==(const FileFormat &) const = default;
};

}  // namespace document
