#include "TextCodec.h"

#include "ByteSink.h"
#include "Cp932Table.h"
#include "IcuConverter.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <langinfo.h>
#endif

namespace document {

namespace {

using detail::ByteSink;
using detail::Converter;
using detail::openStrict;
using Breaks = cp932::Breaks;

// Characters handled one by one before the loops look for plain ASCII again.
constexpr int kBurst = 32;


const char *icuName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf16LE: return "UTF-16LE";
    case Encoding::Utf16BE: return "UTF-16BE";
    case Encoding::EucJp: return "EUC-JP";
    case Encoding::Iso2022Jp: return "ISO-2022-JP";
    default: return nullptr;
    }
}

// ---- UTF-8 ----

bool utf8ToDocument(std::string_view in, std::string &out, Breaks &breaks)
{
    // Worst case: every byte a lone line end.
    out.reserve(2 * in.size() + 2 + ByteSink::kSlack);
    ByteSink sink(out);
    const auto *p = reinterpret_cast<const unsigned char *>(in.data());
    const auto *end = p + in.size();
    while (p < end) {
        sink.need(kBurst * 4 + 8);
        detail::copyPlainRun(p, end, sink.p, sink.lim, true, true);
        sink.need(kBurst * 4 + 8);
        for (int k = 0; k < kBurst && p < end; ++k) {
            const unsigned c = *p;
            if (c == '\r') {
                sink.crLf();
                if (p + 1 < end && p[1] == '\n') {
                    p += 2;
                    ++breaks.crLf;
                } else {
                    ++p;
                    ++breaks.cr;
                }
            } else if (c == '\n') {
                sink.crLf();
                ++p;
                ++breaks.lf;
            } else if (c < 0x80) {
                *sink.p++ = static_cast<char>(c);
                ++p;
                break;
            } else {
                char32_t cp;
                const int n = detail::decodeUtf8(p, end, cp);
                if (!n)
                    return false;
                std::memcpy(sink.p, p, static_cast<std::size_t>(n));
                sink.p += n;
                p += n;
            }
        }
    }
    sink.finish();
    return true;
}

bool documentToUtf8(std::string_view doc, LineEnd style, std::string &out, cp932::EncodeStop &stop)
{
    const auto *p = reinterpret_cast<const unsigned char *>(doc.data());
    const auto *begin = p;
    const auto *end = p + doc.size();
    out.reserve(out.size() + doc.size() + ByteSink::kSlack);
    ByteSink sink(out);
    const bool mapBreaks = style != LineEnd::CrLf;
    const char breakByte = style == LineEnd::Lf ? '\n' : '\r';
    while (p < end) {
        sink.need(kBurst * 4 + 8);
        detail::copyPlainRun(p, end, sink.p, sink.lim, mapBreaks, false);
        sink.need(kBurst * 4 + 8);
        for (int k = 0; k < kBurst && p < end; ++k) {
            const unsigned c = *p;
            if (c < 0x80) {
                if (c == '\r' && mapBreaks && p + 1 < end && p[1] == '\n') {
                    *sink.p++ = breakByte;
                    p += 2;
                    continue;
                }
                *sink.p++ = static_cast<char>(c);
                ++p;
                break;
            }
            char32_t cp;
            const int n = detail::decodeUtf8(p, end, cp);
            if (!n) {
                sink.finish();
                stop.byteOffset = static_cast<std::size_t>(p - begin);
                stop.invalidUtf8 = true;
                stop.ch = 0;
                stop.length = 1;
                return false;
            }
            std::memcpy(sink.p, p, static_cast<std::size_t>(n));
            sink.p += n;
            p += n;
        }
    }
    sink.finish();
    return true;
}

// ---- Encodings that ICU converts (UTF-16, EUC-JP, ISO-2022-JP) ----

constexpr std::size_t kChunk = 16 * 1024;  // UTF-16 units per conversion step

// UTF-16 to the document's UTF-8, every line break made CR LF. Chunks may split a CR LF or a
// surrogate pair; both are carried over.
class Utf16Lines {
public:
    Utf16Lines(ByteSink &sink, Breaks &breaks) : m_sink(sink), m_breaks(breaks) {}

    bool put(const UChar *s, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            const char16_t u = s[i];
            m_sink.need(8);
            if (m_pendingCr) {
                m_pendingCr = false;
                m_sink.crLf();
                if (u == '\n') {
                    ++m_breaks.crLf;
                    continue;
                }
                ++m_breaks.cr;
            }
            if (m_high) {
                if (!U16_IS_TRAIL(u))
                    return false;
                const char32_t cp = U16_GET_SUPPLEMENTARY(m_high, u);
                m_high = 0;
                char *o = m_sink.p;
                o[0] = static_cast<char>(0xF0 | (cp >> 18));
                o[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                o[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                o[3] = static_cast<char>(0x80 | (cp & 0x3F));
                m_sink.p += 4;
            } else if (u == '\r') {
                m_pendingCr = true;
            } else if (u == '\n') {
                m_sink.crLf();
                ++m_breaks.lf;
            } else if (U16_IS_LEAD(u)) {
                m_high = u;
            } else if (U16_IS_TRAIL(u)) {
                return false;
            } else if (u < 0x80) {
                *m_sink.p++ = static_cast<char>(u);
            } else if (u < 0x800) {
                m_sink.p[0] = static_cast<char>(0xC0 | (u >> 6));
                m_sink.p[1] = static_cast<char>(0x80 | (u & 0x3F));
                m_sink.p += 2;
            } else {
                m_sink.p[0] = static_cast<char>(0xE0 | (u >> 12));
                m_sink.p[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                m_sink.p[2] = static_cast<char>(0x80 | (u & 0x3F));
                m_sink.p += 3;
            }
        }
        return true;
    }

    bool finish()
    {
        if (m_pendingCr) {
            m_sink.need(2);
            m_sink.crLf();
            ++m_breaks.cr;
            m_pendingCr = false;
        }
        return !m_high;
    }

private:
    ByteSink &m_sink;
    Breaks &m_breaks;
    bool m_pendingCr = false;
    char16_t m_high = 0;
};

// Decodes with ICU and, in the same pass, encodes the result again and compares it with the
// input, so that only a file that a save would reproduce counts. With refuseC1, a C1 control
// (U+0080 to U+009F) fails the decode: EUC-JP reads every stray byte 0x80-0x9F as one, which
// would open a Latin-1 or broken UTF-8 file as EUC-JP with invisible characters.
bool icuToDocument(const char *name, std::string_view in, std::string &out, Breaks &breaks,
                   bool refuseC1 = false)
{
    Converter toU = openStrict(name);
    Converter fromU = openStrict(name);
    if (!toU || !fromU)
        return false;
    // Worst cases: UTF-16 grows by half; EUC-JP and ISO-2022-JP double with lone line ends.
    out.reserve(2 * in.size() + 2 + ByteSink::kSlack);
    ByteSink sink(out);
    Utf16Lines lines(sink, breaks);
    std::vector<UChar> units(kChunk);
    std::vector<char> again(4 * kChunk);
    const char *src = in.data();
    const char *srcEnd = src + in.size();
    std::size_t matched = 0;
    bool more = true;
    while (more) {
        UChar *target = units.data();
        UErrorCode err = U_ZERO_ERROR;
        ucnv_toUnicode(toU.get(), &target, units.data() + units.size(), &src, srcEnd, nullptr, true,
                       &err);
        if (err == U_BUFFER_OVERFLOW_ERROR)
            err = U_ZERO_ERROR;
        else
            more = false;
        if (U_FAILURE(err))
            return false;
        const std::size_t n = static_cast<std::size_t>(target - units.data());
        if (refuseC1 && std::any_of(units.data(), target, [](UChar u) { return u >= 0x80 && u <= 0x9F; }))
            return false;
        if (!lines.put(units.data(), n))
            return false;
        const UChar *us = units.data();
        const UChar *ue = us + n;
        for (;;) {
            char *b = again.data();
            UErrorCode encErr = U_ZERO_ERROR;
            ucnv_fromUnicode(fromU.get(), &b, again.data() + again.size(), &us, ue, nullptr, !more,
                             &encErr);
            const std::size_t got = static_cast<std::size_t>(b - again.data());
            if (got > in.size() - matched || std::memcmp(again.data(), in.data() + matched, got) != 0)
                return false;
            matched += got;
            if (encErr == U_BUFFER_OVERFLOW_ERROR)
                continue;
            if (U_FAILURE(encErr))
                return false;
            break;
        }
    }
    if (matched != in.size() || !lines.finish())
        return false;
    sink.finish();
    return true;
}

// Characters written as another one: the JIS code points that a converter lacks, each as the
// character its table has for the same JIS bytes.
using Remap = std::vector<std::pair<char16_t, char16_t>>;

bool canEncode(UConverter *cnv, char16_t u)
{
    char out[16];
    UErrorCode err = U_ZERO_ERROR;
    // ICU's STOP callback drops a default-ignorable character it cannot write without an error.
    const int32_t n = ucnv_fromUChars(cnv, out, sizeof out, &u, 1, &err);
    return U_SUCCESS(err) && n > 0;
}

Remap jisRemap(UConverter *cnv)
{
    Remap remap;
    for (const char16_t jis :
         {u'\u301C', u'\u2016', u'\u2212', u'\u00A2', u'\u00A3', u'\u00AC', u'\u2014'}) {
        const char16_t other = cp932::jisCounterpart(jis);
        if (other && !canEncode(cnv, jis) && canEncode(cnv, other))
            remap.emplace_back(jis, other);
    }
    ucnv_resetFromUnicode(cnv);
    return remap;
}

// Fills buf with up to cap UTF-16 units of the document from pos on, each CR LF as style, never
// splitting a character or a line end; advances pos. Sets invalid when it stopped at bytes that
// are not UTF-8.
std::size_t fillUtf16(std::string_view doc, std::size_t &pos, LineEnd style, const Remap &remap,
                      UChar *buf, std::size_t cap, bool &invalid)
{
    const auto *s = reinterpret_cast<const unsigned char *>(doc.data());
    const auto *end = s + doc.size();
    std::size_t n = 0;
    invalid = false;
    while (pos < doc.size()) {
        const unsigned c = s[pos];
        if (c == '\r' && pos + 1 < doc.size() && s[pos + 1] == '\n') {
            const std::size_t need = style == LineEnd::CrLf ? 2 : 1;
            if (n + need > cap)
                break;
            if (style != LineEnd::Lf)
                buf[n++] = '\r';
            if (style != LineEnd::Cr)
                buf[n++] = '\n';
            pos += 2;
            continue;
        }
        if (c < 0x80) {
            if (n + 1 > cap)
                break;
            buf[n++] = static_cast<UChar>(c);
            ++pos;
            continue;
        }
        char32_t cp;
        const int len = detail::decodeUtf8(s + pos, end, cp);
        if (!len) {
            invalid = true;
            break;
        }
        if (cp >= 0x10000) {
            if (n + 2 > cap)
                break;
            buf[n++] = U16_LEAD(cp);
            buf[n++] = U16_TRAIL(cp);
        } else {
            if (n + 1 > cap)
                break;
            UChar u = static_cast<UChar>(cp);
            for (const auto &[from, to] : remap) {
                if (u == from)
                    u = to;
            }
            buf[n++] = u;
        }
        pos += static_cast<std::size_t>(len);
    }
    return n;
}

// The document position at which fillUtf16 from start has produced index units.
std::size_t locateUnit(std::string_view doc, std::size_t start, LineEnd style, std::size_t index)
{
    std::vector<UChar> scratch(index + 1);
    bool invalid;
    fillUtf16(doc, start, style, {}, scratch.data(), index, invalid);
    return start;
}

// Encodes with ICU and decodes the result again, so that a character that ICU would write as
// something else fails like one that it cannot write at all.
bool documentToIcu(const char *name, std::string_view doc, LineEnd style, std::string &out,
                   cp932::EncodeStop &stop)
{
    Converter fromU = openStrict(name);
    Converter toU = openStrict(name);
    auto failAt = [&](std::size_t at, bool invalid) {
        stop.byteOffset = at;
        stop.invalidUtf8 = invalid;
        stop.ch = 0;
        stop.length = 1;
        char32_t cp;
        const auto *s = reinterpret_cast<const unsigned char *>(doc.data());
        if (!invalid && at < doc.size()) {
            const int len = detail::decodeUtf8(s + at, s + doc.size(), cp);
            if (len) {
                stop.ch = cp;
                stop.length = static_cast<std::size_t>(len);
            }
        }
        return false;
    };
    if (!fromU || !toU)
        return failAt(0, false);
    const Remap remap = jisRemap(fromU.get());
    std::vector<UChar> units(kChunk);
    std::vector<UChar> back(kChunk + 64);
    std::vector<char> bytes(4 * kChunk);
    std::size_t pos = 0;
    for (;;) {
        const std::size_t chunkStart = pos;
        bool invalid;
        const std::size_t n = fillUtf16(doc, pos, style, remap, units.data(), units.size(), invalid);
        const bool last = pos == doc.size() || invalid;
        const std::size_t bytesStart = out.size();
        const UChar *us = units.data();
        const UChar *ue = us + n;
        for (;;) {
            char *b = bytes.data();
            UErrorCode err = U_ZERO_ERROR;
            ucnv_fromUnicode(fromU.get(), &b, bytes.data() + bytes.size(), &us, ue, nullptr, last,
                             &err);
            out.append(bytes.data(), static_cast<std::size_t>(b - bytes.data()));
            if (err == U_BUFFER_OVERFLOW_ERROR)
                continue;
            if (U_FAILURE(err)) {
                UChar bad[4];
                int8_t badLen = 4;
                UErrorCode e2 = U_ZERO_ERROR;
                ucnv_getInvalidUChars(fromU.get(), bad, &badLen, &e2);
                const std::size_t index = static_cast<std::size_t>(us - units.data())
                                          - static_cast<std::size_t>(U_SUCCESS(e2) ? badLen : 0);
                return failAt(locateUnit(doc, chunkStart, style, index), false);
            }
            break;
        }
        // Decode what this chunk produced and compare it with the chunk.
        const char *bs = out.data() + bytesStart;
        const char *be = out.data() + out.size();
        std::size_t checked = 0;
        for (;;) {
            UChar *t = back.data();
            UErrorCode err = U_ZERO_ERROR;
            ucnv_toUnicode(toU.get(), &t, back.data() + back.size(), &bs, be, nullptr, last, &err);
            const std::size_t got = static_cast<std::size_t>(t - back.data());
            const std::size_t common = std::min(got, n - checked);
            const auto diff = std::mismatch(back.data(), back.data() + common, units.data() + checked);
            if (diff.first != back.data() + common || got > n - checked) {
                std::size_t index = checked + static_cast<std::size_t>(diff.first - back.data());
                if (index > 0 && index < n && U16_IS_TRAIL(units[index]))
                    --index;
                return failAt(locateUnit(doc, chunkStart, style, index), false);
            }
            checked += got;
            if (err == U_BUFFER_OVERFLOW_ERROR)
                continue;
            if (U_FAILURE(err))
                return failAt(locateUnit(doc, chunkStart, style, checked), false);
            break;
        }
        if (checked != n)
            return failAt(locateUnit(doc, chunkStart, style, checked), false);
        if (invalid)
            return failAt(pos, true);
        if (last)
            return true;
    }
}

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
    std::string set = nl_langinfo(CODESET);
    for (char &c : set)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    set.erase(std::remove_if(set.begin(), set.end(), [](char c) { return c == '-' || c == '_'; }),
              set.end());
    if (set == "SHIFTJIS" || set == "SJIS" || set == "CP932" || set == "WINDOWS31J"
        || set == "MS932")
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
    }
    return "?";
}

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
            ok = utf8ToDocument(body, r.text, breaks);
            break;
        case Encoding::Cp932:
            ok = cp932::decode(body, r.text, breaks, r.format.cp932Forms,
                               options.acceptMixedCp932Forms, &r.cp932FormsMixed, &r.format.cp932FormOrder)
                 == cp932::DecodeStatus::Ok;
            break;
        default:
            ok = icuToDocument(icuName(encoding), body, r.text, breaks, encoding == Encoding::EucJp);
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
    cp932::EncodeStop stop;
    bool ok = false;
    switch (format.encoding) {
    case Encoding::Utf8:
        if (format.bom)
            r.bytes = "\xEF\xBB\xBF";
        ok = documentToUtf8(utf8Text, format.lineEnd, r.bytes, stop);
        break;
    case Encoding::Cp932:
        ok = cp932::encode(utf8Text, format.lineEnd, format.cp932Forms, r.bytes, stop, format.cp932FormOrder);
        break;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        // Appended, not assigned: GCC 12 at -O3 warns of an uninitialised read in the assignment.
        if (format.bom)
            r.bytes.append(format.encoding == Encoding::Utf16LE ? "\xFF\xFE" : "\xFE\xFF", 2);
        ok = documentToIcu(icuName(format.encoding), utf8Text, format.lineEnd, r.bytes, stop);
        break;
    case Encoding::EucJp:
    case Encoding::Iso2022Jp:
        ok = documentToIcu(icuName(format.encoding), utf8Text, format.lineEnd, r.bytes, stop);
        break;
    }
    if (ok)
        return r;
    EncodeResult failed;
    failed.status = stop.invalidUtf8 ? EncodeStatus::InvalidUtf8 : EncodeStatus::Unrepresentable;
    failed.byteOffset = stop.byteOffset;
    failed.charOffset = detail::countCodePoints(utf8Text.data(), stop.byteOffset);
    failed.charBytes = stop.length;
    failed.character = stop.ch;
    return failed;
}

bool writesAsItIs(std::string_view utf8Text, const FileFormat &format)
{
    if (format.encoding != Encoding::Utf8 || format.bom || format.lineEnd != LineEnd::CrLf)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(utf8Text.data());
    const auto *end = p + utf8Text.size();
    while (p < end) {
        // Plain ASCII eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        if (*p < 0x80) {
            ++p;
            continue;
        }
        char32_t cp;
        const int n = detail::decodeUtf8(p, end, cp);
        if (!n)
            return false;
        p += n;
    }
    return true;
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
                failed->charOffset = 0;
                for (std::size_t i = 0; i < failed->byteOffset; ++i)
                    failed->charOffset += (static_cast<unsigned char>(utf8Text[i]) & 0xC0) != 0x80;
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
