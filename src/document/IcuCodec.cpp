#include "document/IcuCodec.h"

#include "document/Cp932Codec.h"
#include "document/IcuConverter.h"
#include "document/Utf8.h"

#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace document::icu {

using detail::Converter;
using detail::openStrict;

const char *converterName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf16LE: return "UTF-16LE";
    case Encoding::Utf16BE: return "UTF-16BE";
    case Encoding::EucJp: return "EUC-JP";
    case Encoding::Iso2022Jp: return "ISO-2022-JP";
    default: return nullptr;
    }
}

namespace {

constexpr std::size_t kChunk = 16 * 1024;  // UTF-16 units per conversion step

// UTF-16 to the document's UTF-8, every line break made CR LF. Chunks may split a CR LF or a
// surrogate pair; both are carried over.
class Utf16Lines {
public:
    Utf16Lines(detail::ByteSink &sink, Breaks &breaks) : m_sink(sink), m_breaks(breaks) {}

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
                m_sink.p += utf8::put(m_sink.p, U16_GET_SUPPLEMENTARY(m_high, u));
                m_high = 0;
            } else if (u == '\r') {
                m_pendingCr = true;
            } else if (u == '\n') {
                m_sink.crLf();
                ++m_breaks.lf;
            } else if (U16_IS_LEAD(u)) {
                m_high = u;
            } else if (U16_IS_TRAIL(u)) {
                return false;
            } else {
                m_sink.p += utf8::put(m_sink.p, u);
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
    detail::ByteSink &m_sink;
    Breaks &m_breaks;
    bool m_pendingCr = false;
    char16_t m_high = 0;
};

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
    for (const char16_t jis : {u'\u301C', u'\u2016', u'\u2212', u'\u00A2', u'\u00A3', u'\u00AC', u'\u2014'}) {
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
std::size_t fillUtf16(std::string_view doc, std::size_t &pos, LineEnd style, const Remap &remap, UChar *buf,
                      std::size_t cap, bool &invalid)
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
        const int len = utf8::decode(s + pos, end, cp);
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

}  // namespace

// Decodes with ICU and, in the same pass, encodes the result again and compares it with the
// input, so that only a file that a save would reproduce counts. With refuseC1, a C1 control
// (U+0080 to U+009F) fails the decode: EUC-JP reads every stray byte 0x80-0x9F as one, which
// would open a Latin-1 or broken UTF-8 file as EUC-JP with invisible characters.
bool decode(const char *name, std::string_view in, std::string &out, Breaks &breaks, bool refuseC1)
{
    Converter toU = openStrict(name);
    Converter fromU = openStrict(name);
    if (!toU || !fromU)
        return false;
    // Worst cases: UTF-16 grows by half; EUC-JP and ISO-2022-JP double with lone line ends.
    out.reserve(2 * in.size() + 2 + detail::ByteSink::kSlack);
    detail::ByteSink sink(out);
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
        ucnv_toUnicode(toU.get(), &target, units.data() + units.size(), &src, srcEnd, nullptr, true, &err);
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
            ucnv_fromUnicode(fromU.get(), &b, again.data() + again.size(), &us, ue, nullptr, !more, &encErr);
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

// Encodes with ICU and decodes the result again, so that a character that ICU would write as
// something else fails like one that it cannot write at all.
bool encode(const char *name, std::string_view doc, LineEnd style, std::string &out, EncodeStop &stop)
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
            const int len = utf8::decode(s + at, s + doc.size(), cp);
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
            ucnv_fromUnicode(fromU.get(), &b, bytes.data() + bytes.size(), &us, ue, nullptr, last, &err);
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

}  // namespace document::icu
