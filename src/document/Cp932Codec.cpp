#include "document/Cp932Codec.h"

#include "document/IcuConverter.h"
#include "document/Utf8.h"

#include <array>
#include <cstring>
#include <vector>

namespace document::cp932 {

namespace {

using detail::ByteSink;
using detail::Converter;
using detail::openStrict;

// A decode entry holds the character's UTF-8 bytes in its low three bytes (first byte lowest),
// the UTF-8 length above them and two flags; 0 means the bytes are not CP932.
constexpr std::uint32_t kLenShift = 24;
constexpr std::uint32_t kMulti = 1u << 28;  // the character has other byte forms
constexpr std::uint32_t kLead = 1u << 29;   // single-byte table: a lead byte

// Characters handled one by one before the loops look for plain ASCII again.
constexpr int kBurst = 32;

std::uint32_t packUtf8(char32_t u)
{
    char bytes[4];
    const int n = utf8::put(bytes, u);
    std::uint32_t e = std::uint32_t(n) << kLenShift;
    for (int i = 0; i < n; ++i)
        e |= std::uint32_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return e;
}

inline void putPacked(char *&out, std::uint32_t e)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &e, 4);
    } else {
        out[0] = static_cast<char>(e);
        out[1] = static_cast<char>(e >> 8);
        out[2] = static_cast<char>(e >> 16);
    }
    out += (e >> kLenShift) & 3;
}

struct Tables {
    bool ok = false;
    std::array<std::uint32_t, 256> single{};
    std::vector<std::uint32_t> pair = std::vector<std::uint32_t>(65536);  // by code
    std::vector<char16_t> pairChar = std::vector<char16_t>(65536);        // by code
    std::vector<std::uint16_t> slot = std::vector<std::uint16_t>(65536);  // by code; 0: none
    std::vector<char16_t> slotChar = std::vector<char16_t>(1);            // by slot
    std::vector<std::uint16_t> rev = std::vector<std::uint16_t>(65536);   // by character
    std::vector<std::uint8_t> forms = std::vector<std::uint8_t>(65536);   // by character
    // For telling a text's size: by a character's first two bytes, its UTF-8 size with each lone
    // CR or LF taken as CR LF (a CR before an LF is 0, the LF 2), kBadSize when the bytes are not
    // CP932; and by its first byte, how far the next character is.
    std::vector<std::uint8_t> sizes = std::vector<std::uint8_t>(65536);
    std::array<std::uint8_t, 256> advance{};
};

constexpr std::uint8_t kBadSize = 16;

// Characters whose JIS code points CP932's table lacks, with the CP932 code that has them in the
// JIS reading of those bytes. Text from other sources carries them every day.
constexpr std::pair<char16_t, std::uint16_t> kJisExtras[] = {
    {0x301C, 0x8160}, {0x2016, 0x8161}, {0x2212, 0x817C}, {0x00A2, 0x8191},
    {0x00A3, 0x8192}, {0x00AC, 0x81CA}, {0x2014, 0x815C},
};

Tables build()
{
    Tables t;
    Converter cnv = openStrict("windows-31j");
    if (!cnv)
        cnv = openStrict("ibm-943_P15A-2003");
    if (!cnv)
        return t;

    // 0x00-0x7F are ASCII, as in Microsoft's table and every other CP932 reader. ICU's IBM table
    // swaps 0x1A, 0x1C and 0x7F among themselves; following it would show a DOS end-of-file mark
    // as another control character.
    for (unsigned b = 0; b < 0x80; ++b)
        t.single[b] = packUtf8(b);
    std::vector<unsigned> leads;
    for (unsigned b = 0x80; b < 0x100; ++b) {
        const char in[1] = {static_cast<char>(b)};
        UChar u[4];
        UErrorCode err = U_ZERO_ERROR;
        const int32_t n = ucnv_toUChars(cnv.get(), u, 4, in, 1, &err);
        if (err == U_TRUNCATED_CHAR_FOUND) {
            t.single[b] = kLead;
            leads.push_back(b);
        } else if (U_SUCCESS(err) && n == 1 && !U16_IS_SURROGATE(u[0])) {
            t.single[b] = packUtf8(u[0]);
            ++t.forms[u[0]];
        }
    }
    for (unsigned lead : leads) {
        for (unsigned trail = 0; trail < 0x100; ++trail) {
            const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            UChar u[4];
            UErrorCode err = U_ZERO_ERROR;
            const int32_t n = ucnv_toUChars(cnv.get(), u, 4, in, 2, &err);
            if (U_FAILURE(err) || n != 1 || U16_IS_SURROGATE(u[0]) || u[0] < 0x80)
                continue;
            const unsigned code = lead << 8 | trail;
            t.pair[code] = packUtf8(u[0]);
            t.pairChar[code] = u[0];
            if (t.forms[u[0]] < 255)
                ++t.forms[u[0]];
        }
    }
    auto decodesTo = [&](std::uint16_t code, char16_t u) {
        return code < 0x100 ? (code >= 0x80 && (t.single[code] & ~kLead) == packUtf8(u)) : t.pairChar[code] == u;
    };
    // The form ICU writes, kept only where it reads back as the same character.
    for (unsigned u = 0x80; u < 0x10000; ++u) {
        if (!t.forms[u])
            continue;
        const UChar in[1] = {static_cast<UChar>(u)};
        char out[8];
        UErrorCode err = U_ZERO_ERROR;
        const int32_t n = ucnv_fromUChars(cnv.get(), out, sizeof out, in, 1, &err);
        if (U_FAILURE(err) || n < 1 || n > 2)
            continue;
        const std::uint16_t code = n == 1
                                       ? static_cast<unsigned char>(out[0])
                                       : (static_cast<unsigned char>(out[0]) << 8 | static_cast<unsigned char>(out[1]));
        if (decodesTo(code, static_cast<char16_t>(u)))
            t.rev[u] = code;
    }
    std::vector<std::uint16_t> slotOf(65536);
    for (unsigned code = 0; code < 0x10000; ++code) {
        const char16_t u = t.pairChar[code];
        if (!u || (t.forms[u] == 1 && t.rev[u] == code))
            continue;
        if (!slotOf[u]) {
            slotOf[u] = static_cast<std::uint16_t>(t.slotChar.size());
            t.slotChar.push_back(u);
        }
        t.slot[code] = slotOf[u];
        t.pair[code] |= kMulti;
    }
    for (const auto &[u, code] : kJisExtras) {
        if (!t.rev[u] && t.pairChar[code])
            t.rev[u] = code;
    }
    for (unsigned c = 0; c < 0x100; ++c) {
        const bool lead = t.single[c] & kLead;
        t.advance[c] = lead ? 2 : 1;
        for (unsigned d = 0; d < 0x100; ++d) {
            const std::uint32_t e = lead ? t.pair[c << 8 | d] : t.single[c];
            std::uint8_t size = e ? std::uint8_t((e >> kLenShift) & 3) : kBadSize;
            if (c == '\r')
                size = d == '\n' ? 0 : 2;
            else if (c == '\n')
                size = 2;
            t.sizes[c << 8 | d] = size;
        }
    }
    t.ok = true;
    return t;
}

const Tables &tables()
{
    static const Tables t = build();
    return t;
}

}  // namespace

bool available()
{
    return tables().ok;
}

std::uint16_t preferredCode(char32_t ch)
{
    return ch < 0x80 ? static_cast<std::uint16_t>(ch) : ch < 0x10000 ? tables().rev[ch] : 0;
}

int formCount(char32_t ch)
{
    return ch < 0x10000 ? tables().forms[ch] : 0;
}

char16_t jisCounterpart(char32_t ch)
{
    for (const auto &[u, code] : kJisExtras) {
        if (u == ch)
            return tables().pairChar[code];
    }
    return 0;
}

std::optional<std::size_t> decodedLength(std::string_view in)
{
    const Tables &t = tables();
    if (!t.ok)
        return std::nullopt;
    const auto *begin = reinterpret_cast<const unsigned char *>(in.data());
    const auto *end = begin + in.size();
    // Four stretches, each beginning after an LF (where a character begins), are walked side by
    // side: where a stretch's next character begins waits on its lead byte, but the stretches do
    // not wait on one another. Fewer stretches where the LFs run out.
    constexpr int kStretches = 4;
    const unsigned char *p[kStretches] = {begin};
    const unsigned char *stop[kStretches];
    int stretches = 1;
    for (int k = 1; k < kStretches; ++k) {
        const unsigned char *at = begin + in.size() / kStretches * std::size_t(k);
        if (at < p[stretches - 1])
            continue;
        const void *lf = std::memchr(at, '\n', std::size_t(end - at));
        if (!lf)
            break;
        stop[stretches - 1] = static_cast<const unsigned char *>(lf) + 1;
        p[stretches] = stop[stretches - 1];
        ++stretches;
    }
    stop[stretches - 1] = end;
    std::size_t n = 0;
    unsigned sizes = 0;  // every entry or'ed: kBadSize when one was
    const auto step = [&](const unsigned char *&q) {
        const unsigned size = t.sizes[unsigned(q[0]) << 8 | q[1]];
        n += size & 7;
        sizes |= size;
        q += t.advance[q[0]];
    };
    // A step reads two bytes.
    if (stretches == kStretches) {
        while (p[0] + 1 < stop[0] && p[1] + 1 < stop[1] && p[2] + 1 < stop[2] && p[3] + 1 < stop[3]) {
            step(p[0]);
            step(p[1]);
            step(p[2]);
            step(p[3]);
        }
    }
    for (int k = 0; k < stretches; ++k) {
        while (p[k] + 1 < stop[k])
            step(p[k]);
        // The last byte alone: as if a NUL followed, which no lead byte takes.
        if (p[k] < stop[k]) {
            const unsigned size = t.sizes[unsigned(*p[k]) << 8];
            n += size & 7;
            sizes |= size;
        }
    }
    if (sizes & kBadSize)
        return std::nullopt;
    return n;
}

DecodeStatus decode(std::string_view in, std::string &out, Breaks &breaks, FormMap &forms, bool acceptMixed,
                    bool *mixed, FormOrder *order, FormCount *counts)
{
    const Tables &t = tables();
    if (!t.ok)
        return DecodeStatus::BadBytes;
    // Worst case: a one-byte katakana or a lone line end triples or doubles.
    out.reserve(out.size() + 3 * in.size() + 2 + ByteSink::kSlack);
    ByteSink sink(out);
    std::vector<std::uint16_t> seen(t.slotChar.size());
    // Per slot: how often it occurred, and once its forms mix, the code of every occurrence.
    std::vector<std::uint32_t> count(t.slotChar.size());
    std::map<std::size_t, std::vector<std::uint16_t>> mixedOrder;
    bool formsMixed = false;
    const auto *p = reinterpret_cast<const unsigned char *>(in.data());
    const auto *end = p + in.size();
    while (p < end) {
        sink.need(kBurst * 4 + 8);
        detail::copyPlainRun(p, end, sink.p, sink.lim, true, true);
        sink.need(kBurst * 4 + 8);
        // Then character by character until plain text comes again.
        for (int k = 0; k < kBurst && p < end; ++k) {
            const unsigned c = *p;
            if (c < 0x80) {
                if (detail::documentBreak(p, end, sink, breaks))
                    continue;
                *sink.p++ = static_cast<char>(c);
                ++p;
                break;
            }
            std::uint32_t e = t.single[c];
            if (!(e & kLead)) {
                if (!e)
                    return DecodeStatus::BadBytes;
                putPacked(sink.p, e);
                ++p;
                continue;
            }
            if (p + 1 == end)
                return DecodeStatus::BadBytes;
            const unsigned code = c << 8 | p[1];
            e = t.pair[code];
            if (!e)
                return DecodeStatus::BadBytes;
            putPacked(sink.p, e);
            p += 2;
            if (e & kMulti) {
                const std::size_t slot = t.slot[code];
                std::uint16_t &first = seen[slot];
                ++count[slot];
                if (!first) {
                    first = static_cast<std::uint16_t>(code);
                } else if (first != code || (formsMixed && mixedOrder.count(slot))) {
                    if (!acceptMixed)
                        return DecodeStatus::MixedForms;
                    formsMixed = true;
                    auto [it, fresh] = mixedOrder.try_emplace(slot);
                    if (fresh)
                        it->second.assign(count[slot] - 1, first);
                    it->second.push_back(static_cast<std::uint16_t>(code));
                }
            }
        }
    }
    sink.finish();
    for (std::size_t s = 1; s < seen.size(); ++s) {
        if (seen[s]) {
            forms.emplace(t.slotChar[s], seen[s]);
            if (counts)
                counts->emplace(t.slotChar[s], count[s]);
        }
    }
    if (mixed)
        *mixed = formsMixed;
    if (order) {
        for (auto &[slot, codes] : mixedOrder)
            order->emplace(t.slotChar[slot], std::move(codes));
    }
    return DecodeStatus::Ok;
}

void FormsOfPieces::add(const FormMap &forms, const FormOrder &order, const FormCount &counts)
{
    if (!forms.empty())
        m_pieces.push_back({forms, order, counts});
}

bool FormsOfPieces::mixed() const
{
    FormMap first;
    for (const Piece &p : m_pieces) {
        if (!p.order.empty())
            return true;
        for (const auto &[u, code] : p.forms) {
            const auto [it, fresh] = first.emplace(u, code);
            if (!fresh && it->second != code)
                return true;
        }
    }
    return false;
}

void FormsOfPieces::result(FormMap &forms, FormOrder &order) const
{
    // A character is mixed when a piece mixed it, or when pieces met it first in different forms.
    std::map<char32_t, bool> mixedChar;
    for (const Piece &p : m_pieces) {
        for (const auto &[u, code] : p.forms) {
            const auto [it, fresh] = forms.emplace(u, code);
            bool &m = mixedChar[u];
            m = m || p.order.count(u) || (!fresh && it->second != code);
        }
    }
    for (const auto &[u, isMixed] : mixedChar) {
        if (!isMixed)
            continue;
        std::vector<std::uint16_t> &codes = order[u];
        for (const Piece &p : m_pieces) {
            if (const auto o = p.order.find(u); o != p.order.end())
                codes.insert(codes.end(), o->second.begin(), o->second.end());
            else if (const auto f = p.forms.find(u); f != p.forms.end())
                codes.insert(codes.end(), p.counts.at(u), f->second);
        }
    }
}

namespace {
std::string utf8Of(char32_t u)
{
    char bytes[4];
    return std::string(bytes, std::size_t(utf8::put(bytes, u)));
}

std::size_t occurrences(std::string_view text, const std::string &needle)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}
}  // namespace

bool encode(std::string_view utf8, LineEnd style, const FormMap &forms, std::string &out, EncodeStop &stop,
            const FormOrder &order)
{
    const Tables &t = tables();
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *begin = p;
    const auto *end = p + utf8.size();
    auto fail = [&](bool invalid, char32_t ch, std::size_t length) {
        stop = detail::stoppedAt(static_cast<std::size_t>(p - begin), invalid, ch, length);
        return false;
    };
    if (!t.ok)
        return p == end || fail(false, 0, 1);

    // The remembered forms override the preferred ones; a form that does not read back as its
    // character is ignored rather than written.
    const std::uint16_t *rev = t.rev.data();
    std::vector<std::uint16_t> patched;
    if (!forms.empty()) {
        patched = t.rev;
        for (const auto &[u, code] : forms) {
            if (u < 0x10000 && code >= 0x100 && t.pairChar[code] == u)
                patched[u] = code;
        }
        rev = patched.data();
    }

    // Characters whose every occurrence is still there go back in their order of forms.
    struct Ordered {
        const std::vector<std::uint16_t> *codes;
        std::size_t next = 0;
    };
    std::map<char32_t, Ordered> ordered;
    for (const auto &[u, codes] : order) {
        if (u < 0x10000 && occurrences(utf8, utf8Of(u)) == codes.size())
            ordered[u] = Ordered{&codes};
    }

    // CP932 never needs more bytes than UTF-8.
    out.reserve(out.size() + utf8.size() + ByteSink::kSlack);
    ByteSink sink(out);
    const bool mapBreaks = style != LineEnd::CrLf;
    while (p < end) {
        sink.need(kBurst * 2 + 8);
        detail::copyPlainRun(p, end, sink.p, sink.lim, mapBreaks, false);
        sink.need(kBurst * 2 + 8);
        for (int k = 0; k < kBurst && p < end; ++k) {
            const unsigned c = *p;
            if (c < 0x80) {
                if (detail::fileBreak(p, end, sink, style))
                    continue;
                *sink.p++ = static_cast<char>(c);
                ++p;
                break;
            }
            char32_t cp;
            const int n = utf8::decode(p, end, cp);
            if (!n) {
                sink.finish();
                return fail(true, 0, 1);
            }
            std::uint16_t code = cp < 0x10000 ? rev[cp] : 0;
            if (code && !ordered.empty()) {
                const auto it = ordered.find(cp);
                if (it != ordered.end() && it->second.next < it->second.codes->size()) {
                    const std::uint16_t listed = (*it->second.codes)[it->second.next++];
                    if (t.pairChar[listed] == cp)
                        code = listed;
                }
            }
            if (!code) {
                sink.finish();
                return fail(false, cp, static_cast<std::size_t>(n));
            }
            if (code < 0x100) {
                *sink.p++ = static_cast<char>(code);
            } else {
                sink.p[0] = static_cast<char>(code >> 8);
                sink.p[1] = static_cast<char>(code);
                sink.p += 2;
            }
            p += n;
        }
    }
    sink.finish();
    return true;
}

}  // namespace document::cp932
