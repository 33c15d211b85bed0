#include "document/TextCodec.h"

#include "document/Cp932Codec.h"
#include "document/IcuCodec.h"
#include "document/Jisx0213Codec.h"
#include "document/Utf8.h"
#include "document/Utf8Codec.h"
#include "platform/Parallel.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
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
    // Looked at in blocks, so that a file with 8-bit bytes near its start (any Japanese text in
    // the other encodings) is not read to its end here.
    constexpr std::size_t kBlock = std::size_t(64) << 10;
    bool escape = false;
    for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
        const std::string_view block = bytes.substr(at, kBlock);
        unsigned char bits = 0;
        for (const char c : block)
            bits |= static_cast<unsigned char>(c);
        if (bits & 0x80)
            return false;
        for (std::size_t i = block.find('\x1B'); !escape && i != std::string_view::npos; i = block.find('\x1B', i + 1)) {
            const std::size_t next = at + i + 1;
            escape = next < bytes.size() && (bytes[next] == '$' || bytes[next] == '(');
        }
    }
    return escape;
}

// The codec's name for a JIS X 0213 encoding; nothing for the others.
std::optional<jisx0213::Variant> variantOf(Encoding encoding)
{
    switch (encoding) {
    case Encoding::ShiftJis2004: return jisx0213::Variant::ShiftJis2004;
    case Encoding::EucJis2004: return jisx0213::Variant::EucJis2004;
    case Encoding::Iso2022Jp2004: return jisx0213::Variant::Iso2022Jp2004;
    default: return std::nullopt;
    }
}

}  // namespace

namespace {

// The file's bytes are decoded in pieces of about this size, each ending after an LF: small
// enough that the few pieces being decoded at a time cost little memory, large enough that a
// piece costs far more than handing it between threads.
constexpr std::size_t kPieceBytes = std::size_t(1) << 20;

// In these encodings the byte 0x0A is never part of another character, and nothing carries over
// a line break: a file decodes piece by piece to the same text.
bool decodesInPieces(Encoding encoding)
{
    return encoding == Encoding::Utf8 || encoding == Encoding::Cp932 || encoding == Encoding::EucJp
           || encoding == Encoding::ShiftJis2004 || encoding == Encoding::EucJis2004;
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
    std::uint64_t sum = 0;            // of the piece's bytes, to see that a second pass reads the same
    bool privateUse = false;          // looked for only when asked
    std::optional<LongLine> tooLong;  // the piece's first line too long, numbered in the piece
    std::size_t lineFeeds = 0;        // counted only when lines are looked at
    std::string text;
    ReferenceCopy::Blocks blocks;     // of the text, when its place in the text was known
    Breaks breaks;
    cp932::FormMap forms;
    cp932::FormOrder order;
    cp932::FormCount counts;
};

// Buffers of pieces, handed back once used: the pages of a fresh buffer cost more to touch than
// the decoding of them.
class Buffers {
public:
    std::string take()
    {
        std::lock_guard lock(m_mutex);
        if (m_free.empty())
            return {};
        std::string s = std::move(m_free.back());
        m_free.pop_back();
        s.clear();
        return s;
    }
    void give(std::string &&s)
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(std::move(s));
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_free;
};

void decodeInto(Piece &p, Encoding encoding, std::string_view bytes, const DecodeOptions &options, bool findPrivateUse);

// Decodes a piece; with maxLineChars, also looks for a line too long in it (each piece starts a
// line), here on the worker rather than on the thread that takes the pieces in order.
Piece decodePiece(Encoding encoding, std::string_view bytes, const DecodeOptions &options, Buffers &buffers,
                  bool findPrivateUse = false, std::size_t maxLineChars = 0)
{
    Piece p;
    p.sum = XXH3_64bits(bytes.data(), bytes.size());
    p.text = buffers.take();
    decodeInto(p, encoding, bytes, options, findPrivateUse);
    if (p.ok && maxLineChars) {
        p.tooLong = firstLineLongerThan(p.text, maxLineChars);
        for (const char *c = p.text.data(), *end = c + p.text.size();
             (c = static_cast<const char *>(std::memchr(c, '\n', std::size_t(end - c)))) != nullptr; ++c)
            ++p.lineFeeds;
    }
    return p;
}

void decodeInto(Piece &p, Encoding encoding, std::string_view bytes, const DecodeOptions &options, bool findPrivateUse)
{
    if (const auto variant = variantOf(encoding)) {
        p.ok = jisx0213::decode(*variant, bytes, p.text, p.breaks);
        return;
    }
    switch (encoding) {
    case Encoding::Utf8: p.ok = utf8::decode(bytes, p.text, p.breaks); break;
    case Encoding::Cp932: {
        bool mixed = false;
        p.ok = cp932::decode(bytes, p.text, p.breaks, p.forms, options.acceptMixedCp932Forms, &mixed, &p.order,
                             &p.counts)
               == cp932::DecodeStatus::Ok;
        // Looked for on the worker, beside the decode: the thread that inspects the pieces does
        // no more for a CP932 file than before.
        p.privateUse = findPrivateUse && p.ok && jisx0213::hasPrivateUse(p.text);
        break;
    }
    default:
        p.ok = icu::decode(icu::converterName(encoding), bytes, p.text, p.breaks, encoding == Encoding::EucJp);
        break;
    }
}

// The text's size for a file that decodes, told from its bytes without decoding them, in the
// encodings where that is cheap; none otherwise. Bytes that do not decode may give any size.
// Each piece's bytes are done with once measured, as after a pass of decoding.
// With places, also where each piece's text starts in the text.
std::optional<std::size_t> textBytesAhead(Encoding encoding, std::string_view body, std::size_t skip,
                                          const std::vector<std::size_t> &cuts, const TextPieces &to,
                                          std::vector<std::uint64_t> *places = nullptr)
{
    if (encoding != Encoding::Cp932 && encoding != Encoding::Utf8)
        return std::nullopt;
    std::vector<std::optional<std::size_t>> sizes(cuts.size() - 1);
    parallel::forEach(sizes.size(), [&](std::size_t i) {
        const std::string_view piece = body.substr(cuts[i], cuts[i + 1] - cuts[i]);
        sizes[i] = encoding == Encoding::Cp932 ? cp932::decodedLength(piece) : utf8::decodedLength(piece);
        if (to.done)
            to.done(skip + cuts[i], skip + cuts[i + 1]);
    });
    std::size_t total = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (!sizes[i])
            return std::nullopt;
        if (places)
            (*places)[i] = total;
        total += *sizes[i];
    }
    // Every line is followed by CR LF, the last one too: a text that ends in a line end ends so.
    if (total > 0 && body.back() != '\r' && body.back() != '\n')
        total += 2;
    return total;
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
// With findPrivateUse, a text that holds a character of the Private Use Area only says so: from
// the piece that holds one on, the pieces are decoded but neither inspected nor kept, and the
// attempt cannot be handed over.
struct Attempt {
    DecodeResult result;
    std::vector<std::string> kept;
    std::vector<std::uint64_t> sums;  // of each piece's bytes
    bool privateUse = false;
    bool handed = false;  // the text went to `to` during the inspection
};

Attempt attempt(Encoding encoding, bool bom, std::string_view body, std::size_t skip, const DecodeOptions &options,
                const TextPieces &to, bool keepPieces, bool findPrivateUse = false)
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
    Buffers buffers;
    std::size_t lineFeeds = 0;  // in the pieces used so far
    // Handing the text over while inspecting it, when its size is known ahead (see TextPieces).
    const bool mayHandEarly = to.begin && to.take && to.drop && !keepPieces && pieces > 1;
    bool early = false;
    // Where each piece's text starts, once measured ahead; the cores that decode a piece after
    // that digest its whole blocks for the reference copy.
    std::vector<std::uint64_t> places(mayHandEarly && to.reference ? pieces : 0);
    std::atomic<bool> placed{false};
    const auto dropEarly = [&] {
        if (early)
            to.drop();
        early = false;
    };
    // The bytes are let go on the core that decoded them, not on the thread that takes the pieces.
    auto make = [&](std::size_t i) {
        Piece p = decodePiece(encoding, body.substr(cuts[i], cuts[i + 1] - cuts[i]), options, buffers, findPrivateUse,
                              to.maxLineChars);
        if (p.ok && placed.load(std::memory_order_acquire))
            p.blocks = ReferenceCopy::blocksOf(p.text, places[i]);
        if (to.done)
            to.done(skip + cuts[i], skip + cuts[i + 1]);
        return p;
    };
    auto use = [&](std::size_t i, Piece p) {
        if (!p.ok) {
            ok = false;
            return false;
        }
        a.sums.push_back(p.sum);
        if (p.privateUse && !a.privateUse) {
            a.privateUse = true;
            a.kept.clear();
            dropEarly();
        }
        addBreaks(breaks, p.breaks);
        forms.add(p.forms, p.order, p.counts);
        r.textBytes += p.text.size();
        if (!p.text.empty()) {
            tail[0] = p.text.size() > 1 ? p.text[p.text.size() - 2] : tail[1];
            tail[1] = p.text.back();
            lastTwo = std::string_view(tail, 2);
        }
        if (a.privateUse)
            return true;
        if (p.tooLong) {
            r.refused = true;
            r.tooLong = LongLine{lineFeeds + p.tooLong->line, p.tooLong->chars};
            return false;
        }
        lineFeeds += p.lineFeeds;
        if (to.reference) {
            if (i == 0)
                to.reference->reset();
            to.reference->add(p.text, p.blocks);
        }
        if (to.inspect && !to.inspect(i, p.text)) {
            r.refused = true;
            return false;
        }
        // Only once the first piece decodes: a wrong candidate mostly fails there.
        if (i == 0 && mayHandEarly) {
            if (const auto total = textBytesAhead(encoding, body, skip, cuts, to, places.empty() ? nullptr : &places)) {
                placed.store(!places.empty(), std::memory_order_release);
                to.begin(*total);
                early = true;
            }
        }
        if (early)
            to.take(p.text);
        if (pieces == 1 || keepPieces)
            a.kept.push_back(std::move(p.text));
        else
            buffers.give(std::move(p.text));
        return true;
    };
    // The first piece alone first: a wrong candidate mostly fails there, before the cores start.
    // Once it decodes, the cores decode the next pieces while it is used (the text's size is
    // measured there, and the document's memory made).
    Piece first = make(0);
    if (!first.ok || pieces == 1)
        use(0, std::move(first));
    else
        parallel::inOrder<Piece>(
            pieces, parallel::threads() + 1, [&](std::size_t i) { return i == 0 ? std::move(first) : make(i); }, use);
    if (!ok || (encoding == Encoding::Cp932 && !options.acceptMixedCp932Forms && forms.mixed())) {
        dropEarly();
        return Attempt{};
    }
    if (r.refused) {
        dropEarly();
        return a;
    }
    // Every line is followed by CR LF, the last one too.
    if (r.textBytes > 0 && lastTwo != "\r\n") {
        r.textBytes += 2;
        if (!a.privateUse && to.reference)
            to.reference->add("\r\n");
        if (!a.privateUse && to.inspect && !to.inspect(pieces, "\r\n")) {
            r.refused = true;
            dropEarly();
            return a;
        }
        if (!a.kept.empty())
            a.kept.push_back("\r\n");
        if (early)
            to.take("\r\n");
    }
    a.handed = early;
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
// decoded once more. False when a piece's bytes are no longer those that were inspected.
bool handOver(const Attempt &a, std::string_view body, std::size_t skip, const DecodeOptions &options,
              const TextPieces &to)
{
    if (a.handed)
        return true;
    const DecodeResult &r = a.result;
    if (to.begin)
        to.begin(r.textBytes);
    if (!to.take)
        return true;
    if (!a.kept.empty() || r.textBytes == 0) {
        for (const std::string &piece : a.kept)
            to.take(piece);
        return true;
    }
    const std::vector<std::size_t> cuts = piecesOf(body, decodesInPieces(r.format.encoding));
    std::size_t handed = 0;
    bool same = true;
    Buffers buffers;
    parallel::inOrder<Piece>(
        cuts.size() - 1, parallel::threads() + 1,
        [&](std::size_t i) {
            Piece p = decodePiece(r.format.encoding, body.substr(cuts[i], cuts[i + 1] - cuts[i]), options, buffers);
            if (to.done)
                to.done(skip + cuts[i], skip + cuts[i + 1]);
            return p;
        },
        [&](std::size_t i, Piece p) {
            if (!p.ok || i >= a.sums.size() || p.sum != a.sums[i]) {
                same = false;
                return false;
            }
            to.take(p.text);
            handed += p.text.size();
            buffers.give(std::move(p.text));
            return true;
        });
    if (!same)
        return false;
    if (handed < r.textBytes)
        to.take("\r\n");
    return true;
}

}  // namespace

void prepareDecoding()
{
    try {
        cp932::available();
    } catch (...) {
        // Out of memory: the first decode that needs them builds them, where a failure counts.
    }
}

namespace {
// The encoding the user chose, alone, with its byte order mark where the file has one.
DecodeResult decodeAs(Encoding encoding, std::string_view bytes, const DecodeOptions &options, const TextPieces &to,
                      bool keepPieces)
{
    const std::string_view bom = byteOrderMark(encoding);
    const bool hasBom = !bom.empty() && startsWith(bytes, bom);
    const std::size_t skip = hasBom ? bom.size() : 0;
    const std::string_view body = bytes.substr(skip);
    Attempt a = attempt(encoding, hasBom, body, skip, options, to, keepPieces);
    if (a.result.ok && !handOver(a, body, skip, options, to)) {
        DecodeResult changed;
        changed.changed = true;
        return changed;
    }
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
    // JIS X 0208 text has the same bytes in both: it stays ISO-2022-JP.
    if (looksLikeIso2022Jp(bytes)) {
        candidates.push_back({Encoding::Iso2022Jp, false, 0});
        candidates.push_back({Encoding::Iso2022Jp2004, false, 0});
    }
    candidates.push_back({Encoding::Utf8, false, 0});
    candidates.push_back({Encoding::Cp932, false, 0});
    candidates.push_back({Encoding::EucJp, false, 0});
    // EUC-JIS-2004 is the stricter of the two.
    candidates.push_back({Encoding::EucJis2004, false, 0});
    candidates.push_back({Encoding::ShiftJis2004, false, 0});

    // The encodings without a byte order mark that have been tried and do not decode.
    unsigned failed = 0;
    const auto bit = [](Encoding e) { return 1u << static_cast<unsigned>(e); };
    for (const Candidate &c : candidates) {
        if (!c.bom && (failed & bit(c.encoding)))
            continue;
        const std::string_view body = bytes.substr(c.skip);
        Attempt a = attempt(c.encoding, c.bom, body, c.skip, options, to, keepPieces, c.encoding == Encoding::Cp932);
        if (a.privateUse && a.result.ok) {
            // CP932 reads Shift_JIS-2004's plane 2 as user-defined characters: a file that is
            // valid JIS X 0213 is read as that, and stays CP932 only otherwise.
            for (Encoding jis : {Encoding::EucJis2004, Encoding::ShiftJis2004}) {
                Attempt j = attempt(jis, false, body, c.skip, options, to, keepPieces);
                if (j.result.refused)
                    return j.result;
                if (j.result.ok) {
                    if (!handOver(j, body, c.skip, options, to)) {
                        DecodeResult changed;
                        changed.changed = true;
                        return changed;
                    }
                    return j.result;
                }
                failed |= bit(jis);
            }
            a = attempt(c.encoding, c.bom, body, c.skip, options, to, keepPieces);
        }
        if (a.result.refused)
            return a.result;
        if (!a.result.ok) {
            if (!c.bom)
                failed |= bit(c.encoding);
            continue;
        }
        if (!handOver(a, body, c.skip, options, to)) {
            DecodeResult changed;
            changed.changed = true;
            return changed;
        }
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
    DecodeResult r = decodeWith(
        bytes, options,
        {{}, [&](std::size_t size) { text.reserve(size); }, [&](std::string_view piece) { text.append(piece); }}, true);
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
    case Encoding::ShiftJis2004:
    case Encoding::EucJis2004:
    case Encoding::Iso2022Jp2004:
        ok = jisx0213::encode(*variantOf(format.encoding), utf8Text, format.lineEnd, r.bytes, stop);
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
    // ISO-2022-JP-2004 returns to ASCII before every line break, so its pieces start as the whole
    // text would there; ICU's ISO-2022-JP does not.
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
