// Any bytes through encoding detection and decoding. Nothing may crash, and a file that decodes
// must come back from encodeDocument in the format it was read with: byte for byte where its line
// breaks were all of one kind, else as bytes that read back as the same text. The same holds when
// the user chooses the encoding.
#include "FuzzCheck.h"
#include "document/Cp932Codec.h"
#include "document/FormatChoices.h"
#include "document/TextCodec.h"
#include "document/Utf8Codec.h"

#include <cstdint>

using namespace document;
using fuzzcheck::check;

namespace {
int breakKinds(const DecodeResult &r)
{
    return int(r.crLfBreaks > 0) + int(r.lfBreaks > 0) + int(r.crBreaks > 0);
}

void checkWrittenBack(std::string_view bytes, const DecodeResult &r, const DecodeOptions &options)
{
    const EncodeResult again = encodeDocument(r.text, r.format);
    check(again.ok(), "a decoded text does not encode in its own format");
    if (breakKinds(r) <= 1) {
        if (again.bytes == bytes)
            return;
        // A last line without a line break got CR LF on reading; without it the bytes are the file's.
        check(r.text.ends_with("\r\n"), "the text does not end in CR LF");
        const EncodeResult trimmed = encodeDocument(std::string_view(r.text).substr(0, r.text.size() - 2), r.format);
        check(trimmed.ok() && trimmed.bytes == bytes,
              "a file with uniform line breaks is not written back byte for byte");
    } else {
        // Mixed breaks are all written as CR LF: the file changes, its text must not.
        const DecodeResult reread = decodeFile(again.bytes, options);
        check(reread.ok, "a re-encoded file with mixed breaks does not decode");
        check(reread.text == r.text, "a re-encoded file with mixed breaks reads as another text");
        check(reread.format.lineEnd == LineEnd::CrLf && reread.lfBreaks == 0 && reread.crBreaks == 0,
              "mixed breaks were not all written as CR LF");
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const DecodeResult strict = decodeFile(bytes);
    DecodeOptions lenient;
    lenient.acceptMixedCp932Forms = true;
    const DecodeResult mixed = decodeFile(bytes, lenient);

    // Open decodes with the option; both ways must write back what they read.
    if (strict.ok)
        checkWrittenBack(bytes, strict, {});
    if (mixed.ok)
        checkWrittenBack(bytes, mixed, lenient);

    // The option only widens what is accepted: it changes a result only by reading as CP932 with
    // mixed forms a file that otherwise fell through to an encoding tried after CP932, or by
    // letting through a CP932 reading whose user-defined characters send the file on to JIS X
    // 0213 ahead of EUC-JP.
    const auto afterCp932 = [](Encoding e) {
        return e == Encoding::EucJp || e == Encoding::EucJis2004 || e == Encoding::ShiftJis2004;
    };
    check(!strict.cp932FormsMixed, "mixed forms reported without the option");
    if (mixed.ok && mixed.cp932FormsMixed) {
        check(mixed.format.encoding == Encoding::Cp932, "mixed forms reported for another encoding than CP932");
        check(!strict.ok || afterCp932(strict.format.encoding),
              "a file that decodes before CP932 without the option reads as CP932 with it");
    } else if (strict.ok) {
        const bool same = mixed.ok && mixed.text == strict.text && mixed.format == strict.format;
        const bool jisAheadOfEucJp = mixed.ok && strict.format.encoding == Encoding::EucJp
                                     && (mixed.format.encoding == Encoding::EucJis2004
                                         || mixed.format.encoding == Encoding::ShiftJis2004);
        check(same || jisAheadOfEucJp, "accepting mixed CP932 forms changed a file without mixed forms");
    } else {
        check(!mixed.ok && strict.text.empty() && mixed.text.empty(), "a refused file left text behind");
    }

    // The size that Open is told ahead of decoding a large CP932 or UTF-8 file is its decoded size.
    {
        std::string out;
        Breaks breaks;
        cp932::FormMap forms;
        if (cp932::decode(bytes, out, breaks, forms, true) == cp932::DecodeStatus::Ok)
            check(cp932::decodedLength(bytes) == out.size(), "CP932's size told ahead is not its decoded size");
        out.clear();
        if (utf8::decode(bytes, out, breaks))
            check(utf8::decodedLength(bytes) == out.size(), "UTF-8's size told ahead is not its decoded size");
    }

    // A chosen encoding is the only one tried: what it reads writes back, and where detection
    // settled on that encoding (with the same byte order mark), choosing it reads the same.
    for (const Encoding e : readableEncodings()) {
        DecodeOptions chosen = lenient;
        chosen.encoding = e;
        const DecodeResult forced = decodeFile(bytes, chosen);
        if (!forced.ok) {
            check(forced.text.empty(), "a refused file left text behind");
            check(!mixed.ok || mixed.format.encoding != e, "detection read what the choice refused");
            continue;
        }
        check(forced.format.encoding == e, "a chosen encoding read as another");
        checkWrittenBack(bytes, forced, chosen);
        if (mixed.ok && mixed.format.encoding == e && mixed.format.bom == forced.format.bom)
            check(forced.text == mixed.text && forced.format == mixed.format,
                  "choosing the detected encoding read otherwise");
    }
    return 0;
}
