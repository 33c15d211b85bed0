/*
 * Maps the system's code page or locale code set to an Encoding, which a default-constructed
 * FileFormat starts with, and maps each Encoding to its printable name.
 */
#include "document/FileFormat.h"

#include <algorithm>
#include <cctype>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <langinfo.h>
#endif

namespace document {

Encoding localeEncoding()
{
#if defined(_WIN32)
    switch (GetACP()) {
    case 932: return Encoding::Cp932;
    case 20932:
    case 51932: return Encoding::EucJp;
    default: return Encoding::Utf8;
    }
#else
    // Reflects the locale set by setlocale; a program still in the "C" locale ends up with UTF-8.
    std::string set = nl_langinfo(CODESET);
    for (char &c : set)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Spellings differ between systems, so case and separators go first: "eucJP" and "EUC-JP" both
    // become "EUCJP".
    set.erase(std::remove_if(set.begin(), set.end(), [](char c) { return c == '-' || c == '_'; }), set.end());
    if (set == "SHIFTJIS" || set == "SJIS" || set == "CP932" || set == "WINDOWS31J" || set == "MS932")
        return Encoding::Cp932;
    if (set == "EUCJP")
        return Encoding::EucJp;
    return Encoding::Utf8;
#endif
}

const char *encodingName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8: return "UTF-8";
    case Encoding::Utf16LE: return "UTF-16LE";
    case Encoding::Utf16BE: return "UTF-16BE";
    case Encoding::Cp932: return "CP932";
    case Encoding::EucJp: return "EUC-JP";
    case Encoding::Iso2022Jp: return "ISO-2022-JP";
    case Encoding::ShiftJis2004: return "Shift_JIS-2004";
    case Encoding::EucJis2004: return "EUC-JIS-2004";
    case Encoding::Iso2022Jp2004: return "ISO-2022-JP-2004";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new one lacks a name.
    return "?";
}

}  // namespace document
