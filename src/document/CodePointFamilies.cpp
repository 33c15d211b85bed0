#include "document/CodePointFamilies.h"

namespace document {

namespace {

// CP932, EUC-JP and ISO-2022-JP have one code for each family; their tables read it as the
// second member, and the encoder writes the JIS member there too (see encodeDocument).
constexpr SharedForm kLegacyJis[] = {
    {0xFF5E, 0x301C}, {0x2225, 0x2016}, {0xFF0D, 0x2212}, {0xFFE0, 0x00A2},
    {0xFFE1, 0x00A3}, {0xFFE2, 0x00AC}, {0x2015, 0x2014},
};

// JIS X 0213 gave 〜 and ～, ‖ and ∥, − and － codes of their own (1-1-33 and 1-2-18, ...);
// ¢, £, ¬ and — still have one code each, read as the JIS member.
constexpr SharedForm kJisx0213[] = {
    {0x00A2, 0xFFE0},
    {0x00A3, 0xFFE1},
    {0x00AC, 0xFFE2},
    {0x2014, 0x2015},
};

}  // namespace

std::span<const SharedForm> sharedForms(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Cp932:
    case Encoding::EucJp:
    case Encoding::Iso2022Jp: return kLegacyJis;
    case Encoding::Utf8:
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: return {};
    case Encoding::ShiftJis2004:
    case Encoding::EucJis2004:
    case Encoding::Iso2022Jp2004: return kJisx0213;
    }
    return {};
}

std::span<const SharedForm> sharedForms(jisx0213::Variant)
{
    return kJisx0213;
}

}  // namespace document
