#include "document/TextCodec.h"

#include "document/Cp932Codec.h"
#include "document/IcuCodec.h"
#include "document/Utf8.h"
#include "document/Utf8Codec.h"

#include <cerrno>
#include <utility>

namespace document {

namespace {

LineEnd styleOf(const Breaks &b)
{
    if (b.lf && !b.cr && !b.crLf)
        return LineEnd::Lf;
    if (b.cr && !b.lf && !b.crLf)
        return LineEnd::Cr;
    return LineEnd::CrLf;
}

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// A 7-bit file that designates a character set with ESC $ or ESC (.
bool looksLikeIso2022Jp(std::string_view bytes)
{
    if (bytes.find('\x1B') == std::string_view::npos)
        return false;
    bool escape = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80)
            return false;
        if (c == 0x1B && i + 1 < bytes.size() && (bytes[i + 1] == '$' || bytes[i + 1] == '('))
            escape = true;
    }
    return escape;
}

}  // namespace

DecodeResult decodeFile(std::string_view bytes, const DecodeOptions &options)
{
    DecodeResult r;
    Breaks breaks;
    auto attempt = [&](Encoding encoding, bool bom, std::string_view body) {
        r.text.clear();
        breaks = {};
        r.format.cp932Forms.clear();
        r.format.cp932FormOrder.clear();
        bool ok = false;
        switch (encoding) {
        case Encoding::Utf8:
            ok = utf8::decode(body, r.text, breaks);
            break;
        case Encoding::Cp932:
            ok = cp932::decode(body, r.text, breaks, r.format.cp932Forms,
                               options.acceptMixedCp932Forms, &r.cp932FormsMixed, &r.format.cp932FormOrder)
                 == cp932::DecodeStatus::Ok;
            break;
        default:
            ok = icu::decode(icu::converterName(encoding), body, r.text, breaks, encoding == Encoding::EucJp);
            break;
        }
        if (!ok)
            return false;
        r.format.encoding = encoding;
        r.format.bom = bom;
        return true;
    };

    const bool found =
        (startsWith(bytes, "\xEF\xBB\xBF") && attempt(Encoding::Utf8, true, bytes.substr(3)))
        || (startsWith(bytes, "\xFF\xFE") && attempt(Encoding::Utf16LE, true, bytes.substr(2)))
        || (startsWith(bytes, "\xFE\xFF") && attempt(Encoding::Utf16BE, true, bytes.substr(2)))
        || (looksLikeIso2022Jp(bytes) && attempt(Encoding::Iso2022Jp, false, bytes))
        || attempt(Encoding::Utf8, false, bytes) || attempt(Encoding::Cp932, false, bytes)
        || attempt(Encoding::EucJp, false, bytes);
    if (!found) {
        DecodeResult none;
        none.ok = false;
        return none;
    }
    // Every line is followed by CR LF, the last one too.
    if (!r.text.empty() && !r.text.ends_with("\r\n"))
        r.text += "\r\n";
    r.ok = true;
    r.format.lineEnd = styleOf(breaks);
    r.crLfBreaks = breaks.crLf;
    r.lfBreaks = breaks.lf;
    r.crBreaks = breaks.cr;
    return r;
}

EncodeResult encodeDocument(std::string_view utf8Text, const FileFormat &format)
{
    EncodeResult r;
    EncodeStop stop;
    bool ok = false;
    switch (format.encoding) {
    case Encoding::Utf8:
        if (format.bom)
            r.bytes = "\xEF\xBB\xBF";
        ok = utf8::encode(utf8Text, format.lineEnd, r.bytes, stop);
        break;
    case Encoding::Cp932:
        ok = cp932::encode(utf8Text, format.lineEnd, format.cp932Forms, r.bytes, stop, format.cp932FormOrder);
        break;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        // Appended, not assigned: GCC 12 at -O3 warns of an uninitialised read in the assignment.
        if (format.bom)
            r.bytes.append(format.encoding == Encoding::Utf16LE ? "\xFF\xFE" : "\xFE\xFF", 2);
        ok = icu::encode(icu::converterName(format.encoding), utf8Text, format.lineEnd, r.bytes, stop);
        break;
    case Encoding::EucJp:
    case Encoding::Iso2022Jp:
        ok = icu::encode(icu::converterName(format.encoding), utf8Text, format.lineEnd, r.bytes, stop);
        break;
    }
    if (ok)
        return r;
    EncodeResult failed;
    failed.status = stop.invalidUtf8 ? EncodeStatus::InvalidUtf8 : EncodeStatus::Unrepresentable;
    failed.byteOffset = stop.byteOffset;
    failed.charOffset = utf8::codePoints(utf8Text.substr(0, stop.byteOffset));
    failed.charBytes = stop.length;
    failed.character = stop.ch;
    return failed;
}

bool writesAsItIs(std::string_view utf8Text, const FileFormat &format)
{
    return format.encoding == Encoding::Utf8 && !format.bom && format.lineEnd == LineEnd::CrLf
           && utf8::isValid(utf8Text);
}

int encodeInPieces(std::string_view utf8Text, const FileFormat &format, std::size_t pieceBytes,
                   const std::function<int(std::string_view)> &put, EncodeResult *failed)
{
    const bool whole = format.encoding == Encoding::Iso2022Jp || !format.cp932FormOrder.empty();
    FileFormat pieceFormat = format;
    std::size_t begin = 0;
    do {
        std::size_t end = utf8Text.size();
        if (!whole && utf8Text.size() - begin > pieceBytes) {
            const std::size_t crLf = utf8Text.find("\r\n", begin + pieceBytes);
            if (crLf != std::string_view::npos)
                end = crLf + 2;
        }
        EncodeResult r = encodeDocument(utf8Text.substr(begin, end - begin), pieceFormat);
        if (!r.ok()) {
            if (failed) {
                *failed = std::move(r);
                failed->byteOffset += begin;
                failed->charOffset = utf8::codePoints(utf8Text.substr(0, failed->byteOffset));
            }
            return EILSEQ;
        }
        if (int err = put(r.bytes))
            return err;
        // Only the first piece carries the byte order mark.
        pieceFormat.bom = false;
        begin = end;
    } while (begin < utf8Text.size());
    return 0;
}

}  // namespace document
