#pragma once
// Japanese characters that have two code points in use: 〜 U+301C and ～ U+FF5E, and six more.
// Converters disagree on which one a legacy file's bytes mean, and text from elsewhere carries
// either. Where an encoding writes both as the same bytes, they are one character of a file in
// it; where it has a code for each, they are two.
#include "document/FileFormat.h"
#include "document/Jisx0213Codec.h"

#include <span>

namespace document {

struct CodePointFamily {
    char32_t jis;    // the code point of the JIS reading (WAVE DASH, ...)
    char32_t other;  // the one Microsoft's and ICU's tables read (FULLWIDTH TILDE, ...)
};

inline constexpr CodePointFamily kCodePointFamilies[] = {
    {0x301C, 0xFF5E}, {0x2016, 0x2225}, {0x2212, 0xFF0D}, {0x00A2, 0xFFE0},
    {0x00A3, 0xFFE1}, {0x00AC, 0xFFE2}, {0x2014, 0x2015},
};

// A family that an encoding writes in one byte form: both code points are written as it, and
// reading it gives `read`; `alsoWritten` is the other member.
struct SharedForm {
    char32_t read;
    char32_t alsoWritten;

    bool operator==(const SharedForm &) const = default;
};

// The families that the encoding writes in one byte form, in the order of kCodePointFamilies;
// empty for UTF-8 and UTF-16, where every code point has bytes of its own.
std::span<const SharedForm> sharedForms(Encoding encoding);
std::span<const SharedForm> sharedForms(jisx0213::Variant variant);

}  // namespace document
