#include "document/Jisx0213Codec.h"

#include "document/CodePointFamilies.h"
#include "document/CodecLoop.h"
#include "document/Utf8.h"

#include <iconv.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace document::jisx0213 {

namespace {

using detail::ByteSink;

// Characters handled one by one before the loops look for plain ASCII again.
constexpr int kBurst = 32;

// Every code has an index: plane 1 and plane 2 cell by cell (plane * 8836 + (row - 1) * 94 +
// cell - 1), then the 63 half-width katakana U+FF61-U+FF9F.
constexpr unsigned kCells = 94 * 94;
constexpr unsigned kKana = 2 * kCells;
constexpr unsigned kIndexes = kKana + 63;
constexpr std::uint16_t kNoIndex = 0xFFFF;
// Code points that the encoder looks up directly; JIS X 0213 goes no higher than plane 2.
constexpr char32_t kRevLimit = 0x30000;

// A decode entry holds the UTF-8 of the code's one or two characters in its low six bytes
// (first byte lowest), their length above them, then flags; 0 means the code is not assigned.
constexpr int kLenShift = 48;
constexpr std::uint64_t kBase = 1ull << 56;     // one character that some pair begins with
constexpr std::uint64_t kMark = 1ull << 57;     // begins with a character that ends some pair
constexpr std::uint64_t kJis0208 = 1ull << 58;  // JIS X 0208 has the code (ESC $ B)

// An encode entry: the index + 1 in the low 15 bits (0: none), and kRevBase when the character
// begins a pair. Two bytes keep the table of the busy ranges small enough for the caches.
constexpr std::uint16_t kRevIndex = 0x7FFF;
constexpr std::uint16_t kRevBase = 0x8000;
static_assert(kIndexes < kRevIndex);

// A byte form: up to three bytes (first lowest) and their count in the top byte; 0: none.
constexpr int kFormLenShift = 24;

struct Pair {
    char32_t base;
    char32_t mark;
    std::uint16_t index;
};

struct Tables {
    bool ok = false;
    std::vector<std::uint64_t> cell = std::vector<std::uint64_t>(kIndexes);
    std::vector<char32_t> firstChar = std::vector<char32_t>(kIndexes);
    std::vector<std::uint16_t> rev = std::vector<std::uint16_t>(kRevLimit);
    std::vector<Pair> pairs;
    std::vector<std::uint16_t> sjis = std::vector<std::uint16_t>(65536, kNoIndex);  // lead << 8 | trail
    std::vector<std::uint32_t> sjisForm = std::vector<std::uint32_t>(kIndexes);
    std::vector<std::uint32_t> eucForm = std::vector<std::uint32_t>(kIndexes);
};

void appendUtf8(std::uint64_t &packed, int &len, char32_t u)
{
    char bytes[4];
    const int n = utf8::put(bytes, u);
    for (int i = 0; i < n; ++i)
        packed |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * len++);
}

std::uint64_t packChars(const char32_t *u, int n)
{
    std::uint64_t packed = 0;
    int len = 0;
    for (int i = 0; i < n; ++i)
        appendUtf8(packed, len, u[i]);
    return packed | static_cast<std::uint64_t>(len) << kLenShift;
}

inline void putPacked(char *&out, std::uint64_t e)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &e, 8);
    } else {
        for (int i = 0; i < 6; ++i)
            out[i] = static_cast<char>(e >> (8 * i));
    }
    out += (e >> kLenShift) & 0xF;
}

std::uint32_t form(std::initializer_list<unsigned> bytes)
{
    std::uint32_t f = 0;
    int n = 0;
    for (unsigned b : bytes)
        f |= (b & 0xFF) << (8 * n++);
    return f | static_cast<std::uint32_t>(n) << kFormLenShift;
}

// Shift_JIS-2004 places plane 1 like Shift_JIS (two rows per lead byte, 0x81-0x9F, 0xE0-0xEF)
// and plane 2 in the leads 0xF0-0xFC: rows 1 and 8, 3 and 4, 5 and 12, 13 and 14, 15 and 78,
// then rows 79 to 94 two by two. An odd row takes the trail bytes 0x40-0x9E, an even one
// 0x9F-0xFC.
std::uint32_t sjisForm(unsigned plane, unsigned row, unsigned cell)
{
    unsigned lead;
    if (plane == 0) {
        lead = row <= 62 ? (row + 0x101) / 2 : (row + 0x181) / 2;
    } else {
        switch (row) {
        case 1:
        case 8: lead = 0xF0; break;
        case 3:
        case 4: lead = 0xF1; break;
        case 5:
        case 12: lead = 0xF2; break;
        case 13:
        case 14: lead = 0xF3; break;
        case 15: lead = 0xF4; break;
        default:
            if (row < 78)
                return 0;
            lead = (row + 0x19B) / 2;
        }
    }
    const unsigned trail = row % 2 ? cell + 0x3F + (cell >= 64) : cell + 0x9E;
    return form({lead, trail});
}

// One code through glibc's converter, reset before and flushed after: its characters (1 or 2),
// or 0 when it is not a character. Whole-code calls with a roomy buffer stay clear of the
// converter's trouble with a pair cut by a full output buffer.
int probe(iconv_t cd, const unsigned char *code, std::size_t n, char32_t out[2])
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[4];
    std::memcpy(in, code, n);
    char buf[32];
    char *ip = in;
    std::size_t il = n;
    char *op = buf;
    std::size_t ol = sizeof buf;
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il != 0)
        return 0;
    if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<std::size_t>(-1))
        return 0;
    const std::size_t bytes = static_cast<std::size_t>(op - buf);
    if (bytes != 4 && bytes != 8)
        return 0;
    for (std::size_t i = 0; i < bytes / 4; ++i) {
        const auto *b = reinterpret_cast<const unsigned char *>(buf) + 4 * i;
        out[i] = static_cast<char32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<unsigned>(b[3]) << 24);
    }
    return static_cast<int>(bytes / 4);
}

Tables build()
{
    Tables t;
    const iconv_t jisx = iconv_open("UTF-32LE", "EUC-JISX0213");
    if (jisx == reinterpret_cast<iconv_t>(-1))
        return t;
    const iconv_t jis0208 = iconv_open("UTF-32LE", "EUC-JP");
    if (jis0208 == reinterpret_cast<iconv_t>(-1)) {
        iconv_close(jisx);
        return t;
    }
    for (unsigned plane = 0; plane < 2; ++plane) {
        for (unsigned row = 1; row <= 94; ++row) {
            for (unsigned cell = 1; cell <= 94; ++cell) {
                const unsigned index = plane * kCells + (row - 1) * 94 + (cell - 1);
                const unsigned char euc[3] = {0x8F, static_cast<unsigned char>(0xA0 + row),
                                              static_cast<unsigned char>(0xA0 + cell)};
                char32_t u[2];
                const int n = plane ? probe(jisx, euc, 3, u) : probe(jisx, euc + 1, 2, u);
                if (!n || u[0] < 0x80 || u[0] >= kRevLimit || (n == 2 && u[1] >= kRevLimit))
                    continue;
                if (n == 1) {
                    // A second code for one character could not be written back: leave it out.
                    if (t.rev[u[0]])
                        continue;
                    t.rev[u[0]] = static_cast<std::uint16_t>(index + 1);
                } else {
                    t.pairs.push_back({u[0], u[1], static_cast<std::uint16_t>(index)});
                }
                t.cell[index] = packChars(u, n);
                t.firstChar[index] = u[0];
                char32_t ignored[2];
                if (!plane && probe(jis0208, euc + 1, 2, ignored))
                    t.cell[index] |= kJis0208;
                t.eucForm[index] = plane ? form({0x8F, 0xA0 + row, 0xA0 + cell}) : form({0xA0 + row, 0xA0 + cell});
                const std::uint32_t s = sjisForm(plane, row, cell);
                t.sjisForm[index] = s;
                if (s)
                    t.sjis[(s & 0xFF) << 8 | ((s >> 8) & 0xFF)] = static_cast<std::uint16_t>(index);
            }
        }
    }
    iconv_close(jisx);
    iconv_close(jis0208);
    for (unsigned i = 0; i < 63; ++i) {
        const char32_t u = 0xFF61 + i;
        t.cell[kKana + i] = packChars(&u, 1);
        t.firstChar[kKana + i] = u;
        t.rev[u] = static_cast<std::uint16_t>(kKana + i + 1);
        t.sjisForm[kKana + i] = form({0xA1 + i});
        t.eucForm[kKana + i] = form({0x8E, 0xA1 + i});
    }
    for (const Pair &pair : t.pairs) {
        if (!(t.rev[pair.base] & kRevIndex))
            continue;
        t.cell[(t.rev[pair.base] & kRevIndex) - 1] |= kBase;
        t.rev[pair.base] |= kRevBase;
    }
    for (unsigned i = 0; i < kIndexes; ++i) {
        for (const Pair &pair : t.pairs) {
            if (t.cell[i] && t.firstChar[i] == pair.mark)
                t.cell[i] |= kMark;
        }
    }
    // A family member that the table lacks is written as the code of the other.
    for (const CodePointFamily &f : kCodePointFamilies) {
        const std::uint16_t a = t.rev[f.jis] & kRevIndex;
        const std::uint16_t b = t.rev[f.other] & kRevIndex;
        if (a && !b)
            t.rev[f.other] = a;
        else if (b && !a)
            t.rev[f.jis] = b;
    }
    t.ok = !t.pairs.empty();
    return t;
}

const Tables &tables()
{
    static const Tables t = build();
    return t;
}

// The index of the pair that base and mark make, or kNoIndex.
std::uint16_t pairIndex(const Tables &t, char32_t base, char32_t mark)
{
    for (const Pair &p : t.pairs) {
        if (p.base == base && p.mark == mark)
            return p.index;
    }
    return kNoIndex;
}

// A code that follows a single base character: false when the encoder would join the two into
// one pair code, so that the file's bytes would not come back.
inline bool staysApart(const Tables &t, unsigned prevIndex, unsigned index)
{
    return pairIndex(t, t.firstChar[prevIndex], t.firstChar[index]) == kNoIndex;
}

// The loop shared by the Shift_JIS-2004 and EUC-JIS-2004 decoders; next() reads the code at p
// (a byte >= 0x80), advances p and returns its index, or kNoIndex for bytes of no character.
template <typename Next>
bool decodeBytes(const Tables &t, std::string_view in, std::string &out, Breaks &breaks, Next next)
{
    // Worst case: a one-byte katakana triples, a lone line end doubles.
    out.reserve(out.size() + 3 * in.size() + 2 + ByteSink::kSlack);
    ByteSink sink(out);
    const auto *p = reinterpret_cast<const unsigned char *>(in.data());
    const auto *end = p + in.size();
    unsigned prevBase = kNoIndex;  // the previous character, when it is a single base character
    while (p < end) {
        sink.need(kBurst * 8 + 8);
        const auto *plain = p;
        detail::copyPlainRun(p, end, sink.p, sink.lim, true, true);
        if (p != plain)
            prevBase = kNoIndex;
        sink.need(kBurst * 8 + 8);
        for (int k = 0; k < kBurst && p < end; ++k) {
            const unsigned c = *p;
            if (c < 0x80) {
                prevBase = kNoIndex;
                if (detail::documentBreak(p, end, sink, breaks))
                    continue;
                *sink.p++ = static_cast<char>(c);
                ++p;
                break;
            }
            const unsigned index = next(p, end);
            if (index == kNoIndex)
                return false;
            const std::uint64_t e = t.cell[index];
            if (!e)
                return false;
            if ((e & kMark) && prevBase != kNoIndex && !staysApart(t, prevBase, index))
                return false;
            putPacked(sink.p, e);
            prevBase = (e & kBase) ? index : kNoIndex;
        }
    }
    sink.finish();
    return true;
}

bool decodeSjis(const Tables &t, std::string_view in, std::string &out, Breaks &breaks)
{
    return decodeBytes(t, in, out, breaks, [&t](const unsigned char *&p, const unsigned char *end) -> unsigned {
        const unsigned c = *p;
        if (c >= 0xA1 && c <= 0xDF) {
            ++p;
            return kKana + (c - 0xA1);
        }
        if (p + 1 == end)
            return kNoIndex;
        const unsigned index = t.sjis[c << 8 | p[1]];
        p += 2;
        return index;
    });
}

bool decodeEuc(const Tables &t, std::string_view in, std::string &out, Breaks &breaks)
{
    return decodeBytes(t, in, out, breaks, [](const unsigned char *&p, const unsigned char *end) -> unsigned {
        auto gl = [](unsigned b) { return b >= 0xA1 && b <= 0xFE; };
        const unsigned c = *p;
        if (gl(c)) {
            if (end - p < 2 || !gl(p[1]))
                return kNoIndex;
            const unsigned index = (c - 0xA1) * 94 + (p[1] - 0xA1);
            p += 2;
            return index;
        }
        if (c == 0x8E) {
            if (end - p < 2 || p[1] < 0xA1 || p[1] > 0xDF)
                return kNoIndex;
            const unsigned index = kKana + (p[1] - 0xA1);
            p += 2;
            return index;
        }
        if (c == 0x8F) {
            if (end - p < 3 || !gl(p[1]) || !gl(p[2]))
                return kNoIndex;
            const unsigned index = kCells + (p[1] - 0xA1) * 94 + (p[2] - 0xA1);
            p += 3;
            return index;
        }
        return kNoIndex;
    });
}

enum class G0 { Ascii, Jis0208, Plane1, Plane2 };

// The set ISO-2022-JP-2004 writes a code in.
G0 setOf(const Tables &t, unsigned index)
{
    if (index >= kCells)
        return G0::Plane2;
    return (t.cell[index] & kJis0208) ? G0::Jis0208 : G0::Plane1;
}

// The designation at p (just after ESC), advancing p past it; false for any other sequence.
bool readDesignation(const unsigned char *&p, const unsigned char *end, G0 &set)
{
    auto is = [&](std::string_view seq) {
        if (static_cast<std::size_t>(end - p) < seq.size() || std::memcmp(p, seq.data(), seq.size()) != 0)
            return false;
        p += seq.size();
        return true;
    };
    if (is("(B"))
        set = G0::Ascii;
    else if (is("$B"))
        set = G0::Jis0208;
    else if (is("$(Q"))
        set = G0::Plane1;
    else if (is("$(P"))
        set = G0::Plane2;
    else
        return false;
    return true;
}

bool decodeIso(const Tables &t, std::string_view in, std::string &out, Breaks &breaks)
{
    // Worst case: a pair code of two bytes becomes six; a lone line end doubles.
    out.reserve(out.size() + 3 * in.size() + 2 + ByteSink::kSlack);
    ByteSink sink(out);
    const auto *p = reinterpret_cast<const unsigned char *>(in.data());
    const auto *end = p + in.size();
    G0 set = G0::Ascii;
    // Right after a designation: the encoder writes one only in front of a character of its set
    // (or, for ASCII, at the very end).
    bool designated = false;
    unsigned prevBase = kNoIndex;
    while (p < end) {
        sink.need(16);
        const unsigned c = *p;
        if (c == 0x1B) {
            if (designated)
                return false;
            ++p;
            G0 next;
            if (!readDesignation(p, end, next) || next == set)
                return false;
            set = next;
            designated = true;
            continue;
        }
        designated = false;
        if (c >= 0x80)
            return false;
        if (set == G0::Ascii) {
            prevBase = kNoIndex;
            if (!detail::documentBreak(p, end, sink, breaks))
                *sink.p++ = static_cast<char>(*p++);
            continue;
        }
        if (end - p < 2 || c < 0x21 || c > 0x7E || p[1] < 0x21 || p[1] > 0x7E)
            return false;
        const unsigned index = (set == G0::Plane2 ? kCells : 0) + (c - 0x21) * 94 + (p[1] - 0x21);
        const std::uint64_t e = t.cell[index];
        if (!e || setOf(t, index) != set)
            return false;
        if ((e & kMark) && prevBase != kNoIndex && !staysApart(t, prevBase, index))
            return false;
        putPacked(sink.p, e);
        prevBase = (e & kBase) ? index : kNoIndex;
        p += 2;
    }
    if (set != G0::Ascii)
        return false;
    sink.finish();
    return true;
}

// The index the encoder writes for the character cp of n bytes at p, taking the mark that
// follows into a pair code where there is one (n then covers both); kNoIndex when the table
// lacks the character.
inline unsigned lookUp(const Tables &t, char32_t cp, const unsigned char *p, const unsigned char *end, int &n)
{
    const std::uint16_t r = cp < kRevLimit ? t.rev[cp] : 0;
    if (!(r & kRevIndex))
        return kNoIndex;
    if (r & kRevBase) {
        // Every mark of a pair is U+0300, U+0301, U+02E5, U+02E9 or U+309A.
        const unsigned char *q = p + n;
        if (q < end && (*q == 0xCB || *q == 0xCC || *q == 0xE3)) {
            char32_t mark;
            const int m = utf8::decode(q, end, mark);
            const std::uint16_t pair = m ? pairIndex(t, cp, mark) : kNoIndex;
            if (pair != kNoIndex) {
                n += m;
                return pair;
            }
        }
    }
    return (r & kRevIndex) - 1u;
}

bool encodeBytes(const Tables &t, const std::vector<std::uint32_t> &forms, std::string_view utf8, LineEnd style,
                 std::string &out, EncodeStop &stop)
{
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *begin = p;
    const auto *end = p + utf8.size();
    auto fail = [&](bool invalid, char32_t ch, std::size_t length) {
        stop = detail::stoppedAt(static_cast<std::size_t>(p - begin), invalid, ch, length);
        return false;
    };
    // No character takes more bytes here than in UTF-8.
    out.reserve(out.size() + utf8.size() + ByteSink::kSlack);
    ByteSink sink(out);
    const bool mapBreaks = style != LineEnd::CrLf;
    while (p < end) {
        sink.need(kBurst * 3 + 8);
        detail::copyPlainRun(p, end, sink.p, sink.lim, mapBreaks, false);
        sink.need(kBurst * 3 + 8);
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
            int n = utf8::decode(p, end, cp);
            if (!n) {
                sink.finish();
                return fail(true, 0, 1);
            }
            const int charBytes = n;
            const unsigned index = lookUp(t, cp, p, end, n);
            const std::uint32_t f = index == kNoIndex ? 0 : forms[index];
            if (!f) {
                sink.finish();
                return fail(false, cp, static_cast<std::size_t>(charBytes));
            }
            sink.p[0] = static_cast<char>(f);
            sink.p[1] = static_cast<char>(f >> 8);
            sink.p[2] = static_cast<char>(f >> 16);
            sink.p += f >> kFormLenShift;
            p += n;
        }
    }
    sink.finish();
    return true;
}

bool encodeIso(const Tables &t, std::string_view utf8, LineEnd style, std::string &out, EncodeStop &stop)
{
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *begin = p;
    const auto *end = p + utf8.size();
    auto fail = [&](bool invalid, char32_t ch, std::size_t length) {
        stop = detail::stoppedAt(static_cast<std::size_t>(p - begin), invalid, ch, length);
        return false;
    };
    out.reserve(out.size() + utf8.size() + utf8.size() / 4 + ByteSink::kSlack);
    ByteSink sink(out);
    G0 set = G0::Ascii;
    auto designate = [&](G0 next) {
        static constexpr std::string_view kEscapes[] = {"\x1B(B", "\x1B$B", "\x1B$(Q", "\x1B$(P"};
        const std::string_view esc = kEscapes[static_cast<int>(next)];
        std::memcpy(sink.p, esc.data(), esc.size());
        sink.p += esc.size();
        set = next;
    };
    while (p < end) {
        sink.need(16);
        const unsigned c = *p;
        if (c < 0x80) {
            // ESC would read back as the start of a designation.
            if (c == 0x1B) {
                sink.finish();
                return fail(false, c, 1);
            }
            if (set != G0::Ascii)
                designate(G0::Ascii);
            if (c == '\r' && p + 1 < end && p[1] == '\n') {
                if (style != LineEnd::Lf)
                    *sink.p++ = '\r';
                if (style != LineEnd::Cr)
                    *sink.p++ = '\n';
                p += 2;
                continue;
            }
            *sink.p++ = static_cast<char>(c);
            ++p;
            continue;
        }
        char32_t cp;
        int n = utf8::decode(p, end, cp);
        if (!n) {
            sink.finish();
            return fail(true, 0, 1);
        }
        const int charBytes = n;
        const unsigned index = lookUp(t, cp, p, end, n);
        if (index == kNoIndex || index >= kKana) {
            sink.finish();
            return fail(false, cp, static_cast<std::size_t>(charBytes));
        }
        const G0 target = setOf(t, index);
        if (set != target)
            designate(target);
        const unsigned rc = index % kCells;
        sink.p[0] = static_cast<char>(0x21 + rc / 94);
        sink.p[1] = static_cast<char>(0x21 + rc % 94);
        sink.p += 2;
        p += n;
    }
    sink.need(4);
    if (set != G0::Ascii)
        designate(G0::Ascii);
    sink.finish();
    return true;
}

}  // namespace

const char *variantName(Variant variant)
{
    switch (variant) {
    case Variant::ShiftJis2004: return "Shift_JIS-2004";
    case Variant::EucJis2004: return "EUC-JIS-2004";
    case Variant::Iso2022Jp2004: return "ISO-2022-JP-2004";
    }
    return "?";
}

bool available()
{
    return tables().ok;
}

bool decode(Variant variant, std::string_view in, std::string &out, Breaks &breaks)
{
    const Tables &t = tables();
    if (!t.ok)
        return false;
    switch (variant) {
    case Variant::ShiftJis2004: return decodeSjis(t, in, out, breaks);
    case Variant::EucJis2004: return decodeEuc(t, in, out, breaks);
    case Variant::Iso2022Jp2004: return decodeIso(t, in, out, breaks);
    }
    return false;
}

bool encode(Variant variant, std::string_view utf8, LineEnd style, std::string &out, EncodeStop &stop)
{
    const Tables &t = tables();
    if (!t.ok) {
        if (utf8.empty())
            return true;
        stop = EncodeStop{0, false, 0, 1};
        return false;
    }
    switch (variant) {
    case Variant::ShiftJis2004: return encodeBytes(t, t.sjisForm, utf8, style, out, stop);
    case Variant::EucJis2004: return encodeBytes(t, t.eucForm, utf8, style, out, stop);
    case Variant::Iso2022Jp2004: return encodeIso(t, utf8, style, out, stop);
    }
    return false;
}

bool hasPrivateUse(std::string_view utf8Text)
{
    // U+E000-U+EFFF are EE 80 80 to EE BF BF, U+F000-U+F8FF are EF 80 80 to EF A3 BF.
    const auto *p = reinterpret_cast<const unsigned char *>(utf8Text.data());
    const auto *end = p + utf8Text.size();
#if defined(__SSE2__)
    // Every CP932 file is scanned while it decodes: 16 bytes at a time, each with the byte after it.
    const __m128i ee = _mm_set1_epi8(static_cast<char>(0xEE));
    const __m128i ef = _mm_set1_epi8(static_cast<char>(0xEF));
    const __m128i a3 = _mm_set1_epi8(static_cast<char>(0xA3));
    for (; end - p > 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(next, a3), next);  // next <= 0xA3
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, ee), _mm_and_si128(_mm_cmpeq_epi8(v, ef), low));
        if (_mm_movemask_epi8(hit))
            return true;
    }
#endif
    for (; p < end; ++p) {
        if (*p == 0xEE || (*p == 0xEF && p + 1 < end && p[1] <= 0xA3))
            return true;
    }
    return false;
}

}  // namespace document::jisx0213
