// Any bytes through the three JIS X 0213 decoders, and the same bytes as a text through their
// encoders. Nothing may crash; bytes that decode must come back from the encoder byte for byte
// where their line breaks were of one kind (else as bytes that read as the same text), and a
// text that encodes must read back as itself with every line end made CR LF and every family
// member the encoding writes in the other's form read as that other.
#include "FuzzCheck.h"
#include "document/CodePointFamilies.h"
#include "document/Jisx0213Codec.h"

#include <cstdint>
#include <string>

using namespace document;
using fuzzcheck::check;
namespace jis = document::jisx0213;

namespace {
std::string utf8Of(char32_t u)
{
    std::string s;
    if (u < 0x800) {
        s += char(0xC0 | (u >> 6));
    } else {
        s += char(0xE0 | (u >> 12));
        s += char(0x80 | ((u >> 6) & 0x3F));
    }
    s += char(0x80 | (u & 0x3F));
    return s;
}

std::string folded(std::string text, jis::Variant v)
{
    for (const SharedForm &f : sharedForms(v)) {
        const std::string from = utf8Of(f.alsoWritten);
        const std::string to = utf8Of(f.read);
        for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
            text.replace(at, from.size(), to);
    }
    return text;
}

std::string crLfOnly(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            i += text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        } else {
            out += text[i];
        }
    }
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    for (const jis::Variant v : {jis::Variant::ShiftJis2004, jis::Variant::EucJis2004, jis::Variant::Iso2022Jp2004}) {
        std::string text;
        Breaks breaks;
        if (jis::decode(v, bytes, text, breaks)) {
            const int kinds = int(breaks.crLf > 0) + int(breaks.lf > 0) + int(breaks.cr > 0);
            const LineEnd style = kinds == 1 && breaks.lf   ? LineEnd::Lf
                                  : kinds == 1 && breaks.cr ? LineEnd::Cr
                                                            : LineEnd::CrLf;
            std::string again;
            EncodeStop stop;
            check(jis::encode(v, text, style, again, stop), "a decoded text does not encode");
            if (kinds <= 1) {
                check(again == bytes, "bytes with uniform line breaks are not written back byte for byte");
            } else {
                std::string reread;
                Breaks b2;
                check(jis::decode(v, again, reread, b2) && reread == text,
                      "re-encoded mixed breaks read as another text");
            }
        }
        std::string encoded;
        EncodeStop stop;
        // CR LF as CR LF: with another line end a lone CR and the CR LF after it would read as one.
        if (jis::encode(v, bytes, LineEnd::CrLf, encoded, stop)) {
            std::string back;
            Breaks b3;
            check(jis::decode(v, encoded, back, b3), "an encoded text does not decode");
            check(back == folded(crLfOnly(bytes), v), "an encoded text reads back as another text");
        } else {
            check(stop.byteOffset < size && stop.length >= 1 && stop.byteOffset + stop.length <= size,
                  "an encode stop outside the text");
        }
    }
    return 0;
}
