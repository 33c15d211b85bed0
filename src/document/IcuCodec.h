#pragma once
// The encodings that ICU converts: UTF-16 (both byte orders), EUC-JP and ISO-2022-JP. Every
// conversion is checked both ways, so that only what a save writes back byte for byte counts.
#include "document/CodecLoop.h"

#include <string>
#include <string_view>

namespace document::icu {

// ICU's name for the encoding; null for one that ICU does not convert here.
const char *converterName(Encoding encoding);

// Appends the text of the file to out, every line break made CR LF and counted. False at bytes
// the converter refuses or would not write back the same; with refuseC1 also at a C1 control
// (EUC-JP reads every stray byte 0x80-0x9F as one).
bool decode(const char *name, std::string_view in, std::string &out, Breaks &breaks, bool refuseC1);
// Appends the file's bytes for the document text, each CR LF written as style. False at the first
// character the encoding cannot write (or would write as another) or at invalid UTF-8.
bool encode(const char *name, std::string_view doc, LineEnd style, std::string &out, EncodeStop &stop);

}  // namespace document::icu
