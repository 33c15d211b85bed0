#pragma once
// UTF-8 files: their bytes are the document's text but for the line ends.
#include "document/CodecLoop.h"

#include <string>
#include <string_view>

namespace document::utf8 {

// Appends the text of a UTF-8 file to out, every CR LF, lone CR and lone LF made CR LF and
// counted. False at bytes that are not UTF-8; out is unspecified then.
bool decode(std::string_view in, std::string &out, Breaks &breaks);
// Appends the file's bytes for the document text, each CR LF written as style. False at invalid
// UTF-8, with where in stop.
bool encode(std::string_view doc, LineEnd style, std::string &out, EncodeStop &stop);
// The size decode gives for valid bytes, found without decoding.
std::size_t decodedLength(std::string_view in);
// Whether the text is valid UTF-8 throughout. A text of two parts or more is checked in parts of
// about kValidPart bytes on several cores.
inline constexpr std::size_t kValidPart = std::size_t(4) << 20;
bool isValid(std::string_view utf8Text);

}  // namespace document::utf8
