#include "document/TextCodec.h"

#include "document/Cp932Codec.h"
#include "document/IcuCodec.h"
#include "document/Utf8.h"
#include "document/Utf8Codec.h"
#include "platform/Parallel.h"

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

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

// The byte order mark of a Unicode encoding; empty for the others.
std::string_view byteOrderMark(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8: return "\xEF\xBB\xBF";
    case Encoding::Utf16LE: return "\xFF\xFE";
    case Encoding::Utf16BE: return "\xFE\xFF";
    default: return {};
    }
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

namespace {

// The file's bytes are decoded in pieces of about this size, each ending after an LF.
constexpr std::size_t kPieceBytes = std::size_t(4) << 20;

// In these encodings the byte 0x0A is never part of another character, and nothing carries over
// a line break: a file decodes piece by piece to the same text.
bool decodesInPieces(Encoding encoding)
{
    return encoding == Encoding::Utf8 || encoding == Encoding::Cp932 || encoding == Encoding::EucJp;
}

std::vector<std::size_t> piecesOf(std::string_view body, bool inPieces)
{
    std::vector<std::size_t> cuts{0};
    while (inPieces && body.size() - cuts.back() > 2 * kPieceBytes) {
        const std::size_t lf = body.find('\n', cuts.back() + kPieceBytes);
        if (lf == std::string_view::npos)
            break;
        cuts.push_back(lf + 1);
    }
    cuts.push_back(body.size());
    return cuts;
}

struct Piece {
    bool ok = false;
    std::string text;
    Breaks breaks;
    cp932::FormMap forms;
    cp932::FormOrder order;
    cp932::FormCount counts;
};

Piece decodePiece(Encoding encoding, std::string_view bytes, const DecodeOptions &options)
{
    Piece p;
    switch (encoding) {
    case Encoding::Utf8:
        p.ok = utf8::decode(bytes, p.text, p.breaks);
        break;
    case Encoding::Cp932: {
        bool mixed = false;
        p.ok = cp932::decode(bytes, p.text, p.breaks, p.forms, options.acceptMixedCp932Forms, &mixed, &p.order,
                             &p.counts)
               == cp932::DecodeStatus::Ok;
        break;
    }
    default:
        p.ok = icu::decode(icu::converterName(encoding), bytes, p.text, p.breaks, encoding == Encoding::EucJp);
        break;
    }
    return p;
}

void addBreaks(Breaks &sum, const Breaks &b)
{
    sum.crLf += b.crLf;
    sum.lf += b.lf;
    sum.cr += b.cr;
}

// One candidate: decodes body as encoding, inspecting every piece; the result says whether it
// decodes, with the format and the text's size. The pieces are kept when there is one, or when
// asked; otherwise they are decoded again to be handed over.
struct Attempt {
    DecodeResult result;
    std::vector<std::string> kept;
};

Attempt attempt(Encoding encoding, bool bom, std::string_view body, const DecodeOptions &options,
                const TextPieces &to, bool keepPieces)
{
    Attempt a;
    DecodeResult &r = a.result;
    const std::vector<std::size_t> cuts = piecesOf(body, decodesInPieces(encoding));
    const std::size_t pieces = cuts.size() - 1;
    Breaks breaks;
    cp932::FormsOfPieces forms;
    bool ok = true;
    std::string_view lastTwo;
    char tail[2] = {};
    parallel::inOrder<Piece>(
        pieces, parallel::threads() + 1,
        [&](std::size_t i) { return decodePiece(encoding, body.substr(cuts[i], cuts[i + 1] - cuts[i]), options); },
        [&](std::size_t i, Piece p) {
            if (!p.ok) {
                ok = false;
                return false;
            }
            addBreaks(breaks, p.breaks);
            forms.add(p.forms, p.order, p.counts);
            r.textBytes += p.text.size();
            if (!p.text.empty()) {
                tail[0] = p.text.size() > 1 ? p.text[p.text.size() - 2] : tail[1];
                tail[1] = p.text.back();
                lastTwo = std::string_view(tail, 2);
            }
            if (to.inspect && !to.inspect(i, p.text)) {
                r.refused = true;
                return false;
            }
            if (pieces == 1 || keepPieces)
                a.kept.push_back(std::move(p.text));
            return true;
        });
    if (!ok || (encoding == Encoding::Cp932 && !options.acceptMixedCp932Forms && forms.mixed()))
        return Attempt{};
    if (r.refused)
        return a;
    // Every line is followed by CR LF, the last one too.
    if (r.textBytes > 0 && lastTwo != "\r\n") {
        r.textBytes += 2;
        if (to.inspect && !to.inspect(pieces, "\r\n")) {
            r.refused = true;
            return a;
        }
        if (!a.kept.empty())
            a.kept.push_back("\r\n");
    }
    if (encoding == Encoding::Cp932) {
        forms.result(r.format.cp932Forms, r.format.cp932FormOrder);
        r.cp932FormsMixed = !r.format.cp932FormOrder.empty();
    }
    r.ok = true;
    r.format.encoding = encoding;
    r.format.bom = bom;
    r.format.lineEnd = styleOf(breaks);
    r.crLfBreaks = breaks.crLf;
    r.lfBreaks = breaks.lf;
    r.crBreaks = breaks.cr;
    return a;
}

// Hands the text of a file that decodes to `to`: the kept text of one piece, or every piece
// decoded once more.
void handOver(const Attempt &a, std::string_view body, const DecodeOptions &options, const TextPieces &to)
{
    const DecodeResult &r = a.result;
    if (to.begin)
        to.begin(r.textBytes);
    if (!to.take)
        return;
    if (!a.kept.empty() || r.textBytes == 0) {
        for (const std::string &piece : a.kept)
            to.take(piece);
        return;
    }
    const std::vector<std::size_t> cuts = piecesOf(body, decodesInPieces(r.format.encoding));
    std::size_t handed = 0;
    parallel::inOrder<Piece>(
        cuts.size() - 1, parallel::threads() + 1,
        [&](std::size_t i) {
            return decodePiece(r.format.encoding, body.substr(cuts[i], cuts[i + 1] - cuts[i]), options);
        },
        [&](std::size_t, Piece p) {
            to.take(p.text);
            handed += p.text.size();
            return true;
        });
    if (handed < r.textBytes)
        to.take("\r\n");
}

}  // namespace

namespace {
// The encoding the user chose, alone, with its byte order mark where the file has one.
DecodeResult decodeAs(Encoding encoding, std::string_view bytes, const DecodeOptions &options, const TextPieces &to,
                      bool keepPieces)
{
    const std::string_view bom = byteOrderMark(encoding);
    const bool hasBom = !bom.empty() && startsWith(bytes, bom);
    const std::string_view body = bytes.substr(hasBom ? bom.size() : 0);
    Attempt a = attempt(encoding, hasBom, body, options, to, keepPieces);
    if (a.result.ok)
        handOver(a, body, options, to);
    return a.result;
}

DecodeResult decodeWith(std::string_view bytes, const DecodeOptions &options, const TextPieces &to, bool keepPieces)
{
    if (options.encoding)
        return decodeAs(*options.encoding, bytes, options, to, keepPieces);
    // The candidates, in order: the first that decodes without an error, and whose text encodes
    // back to the same bytes, is the file's.
    struct Candidate {
        Encoding encoding;
        bool bom;
        std::size_t skip;  // bytes of its byte order mark
    };
    std::vector<Candidate> candidates;
    if (startsWith(bytes, "\xEF\xBB\xBF"))
        candidates.push_back({Encoding::Utf8, true, 3});
    if (startsWith(bytes, "\xFF\xFE"))
        candidates.push_back({Encoding::Utf16LE, true, 2});
    if (startsWith(bytes, "\xFE\xFF"))
        candidates.push_back({Encoding::Utf16BE, true, 2});
    if (looksLikeIso2022Jp(bytes))
        candidates.push_back({Encoding::Iso2022Jp, false, 0});
    candidates.push_back({Encoding::Utf8, false, 0});
    candidates.push_back({Encoding::Cp932, false, 0});
    candidates.push_back({Encoding::EucJp, false, 0});
    for (const Candidate &c : candidates) {
        const std::string_view body = bytes.substr(c.skip);
        Attempt a = attempt(c.encoding, c.bom, body, options, to, keepPieces);
        if (a.result.refused)
            return a.result;
        if (!a.result.ok)
            continue;
        handOver(a, body, options, to);
        return a.result;
    }
    return DecodeResult{};
}
}  // namespace

DecodeResult decodeInPieces(std::string_view bytes, const DecodeOptions &options, const TextPieces &to)
{
    return decodeWith(bytes, options, to, false);
}

DecodeResult decodeFile(std::string_view bytes, const DecodeOptions &options)
{
    std::string text;
    DecodeResult r = decodeWith(bytes, options,
                                    {{}, [&](std::size_t size) { text.reserve(size); },
                                     [&](std::string_view piece) { text.append(piece); }},
                                true);
    r.text = std::move(text);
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
    // Where the pieces begin; each but the last ends right after a CR LF.
    std::vector<std::size_t> cuts{0};
    while (!whole && utf8Text.size() - cuts.back() > pieceBytes) {
        const std::size_t crLf = utf8Text.find("\r\n", cuts.back() + pieceBytes);
        if (crLf == std::string_view::npos || crLf + 2 == utf8Text.size())
            break;
        cuts.push_back(crLf + 2);
    }
    cuts.push_back(utf8Text.size());
    // Only the first piece carries the byte order mark.
    FileFormat rest = format;
    rest.bom = false;
    const std::size_t pieces = cuts.size() - 1;
    // The pieces are encoded on other cores, a few ahead of the one being written here.
    int err = 0;
    parallel::inOrder<EncodeResult>(
        pieces, parallel::threads() + 1,
        [&](std::size_t i) {
            return encodeDocument(utf8Text.substr(cuts[i], cuts[i + 1] - cuts[i]), i == 0 ? format : rest);
        },
        [&](std::size_t i, EncodeResult r) {
            if (!r.ok()) {
                if (failed) {
                    *failed = std::move(r);
                    failed->byteOffset += cuts[i];
                    failed->charOffset = utf8::codePoints(utf8Text.substr(0, failed->byteOffset));
                }
                err = EILSEQ;
                return false;
            }
            err = put(r.bytes);
            return err == 0;
        });
    return err;
}

}  // namespace document
