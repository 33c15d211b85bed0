// Any bytes through the three JIS X 0213 decoders, and the same bytes as a text through their
// encoders. Nothing may crash; bytes that decode must come back from the encoder byte for byte
// where their line breaks were of one kind (else as bytes that read as the same text), and a
// text that encodes must read back as itself with every line end made CR LF.
#include "FuzzCheck.h"
#include "document/Jisx0213Codec.h"

#include <cstdint>
#include <string>

using namespace document;
using fuzzcheck::check;
namespace jis = document::jisx0213;

namespace {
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
        jis::Breaks breaks;
        if (jis::decode(v, bytes, text, breaks)) {
            const int kinds = int(breaks.crLf > 0) + int(breaks.lf > 0) + int(breaks.cr > 0);
            const LineEnd style = kinds == 1 && breaks.lf ? LineEnd::Lf : kinds == 1 && breaks.cr ? LineEnd::Cr : LineEnd::CrLf;
            std::string again;
            jis::EncodeStop stop;
            check(jis::encode(v, text, style, again, stop), "a decoded text does not encode");
            if (kinds <= 1) {
                check(again == bytes, "bytes with uniform line breaks are not written back byte for byte");
            } else {
                std::string reread;
                jis::Breaks b2;
                check(jis::decode(v, again, reread, b2) && reread == text, "re-encoded mixed breaks read as another text");
            }
        }
        std::string encoded;
        jis::EncodeStop stop;
        // CR LF as CR LF: with another line end a lone CR and the CR LF after it would read as one.
        if (jis::encode(v, bytes, LineEnd::CrLf, encoded, stop)) {
            std::string back;
            jis::Breaks b3;
            check(jis::decode(v, encoded, back, b3), "an encoded text does not decode");
            check(back == crLfOnly(bytes), "an encoded text reads back as another text");
        } else {
            check(stop.byteOffset < size && stop.length >= 1 && stop.byteOffset + stop.length <= size,
                  "an encode stop outside the text");
        }
    }
    return 0;
}
