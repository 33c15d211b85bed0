#pragma once
// Output and scanning helpers shared by the text codecs' hot loops.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace document::detail {

// Writes into a std::string through a raw pointer. The caller reserves the worst-case size first,
// so the string never moves; its size grows one block at a time (the zero fill of a block that is
// about to be written costs little) and finish() trims it to what was written. Pages beyond the
// written part are never touched, so a generous reservation costs address space, not memory.
class ByteSink {
public:
    // What a reservation needs beyond the output's worst case: the loops ask for room for a
    // burst of characters at a time, also near the end.
    static constexpr std::size_t kSlack = 256;

    explicit ByteSink(std::string &s) : m_s(s)
    {
        p = s.data() + s.size();
        lim = p;
    }
    // Room for at least n more bytes at p.
    void need(std::size_t n)
    {
        if (static_cast<std::size_t>(lim - p) < n)
            grow(n);
    }
    void crLf()
    {
        p[0] = '\r';
        p[1] = '\n';
        p += 2;
    }
    void finish() { m_s.resize(static_cast<std::size_t>(p - m_s.data())); }

    char *p;
    char *lim;

private:
    static constexpr std::size_t kBlock = 64 * 1024;
    void grow(std::size_t n)
    {
        const std::size_t used = static_cast<std::size_t>(p - m_s.data());
        std::size_t target = used + std::max(n, kBlock);
        // Stay inside the reservation when it still has room for n: growing past it would copy.
        if (target > m_s.capacity() && used + n <= m_s.capacity())
            target = m_s.capacity();
        m_s.resize(target);
        p = m_s.data() + used;
        lim = m_s.data() + m_s.size();
    }
    std::string &m_s;
};

// Length of the valid UTF-8 sequence at p (1 to 4) with its code point, or 0 when the bytes are
// not well-formed UTF-8 (overlong forms, surrogates and values above U+10FFFF included).
inline int decodeUtf8(const unsigned char *p, const unsigned char *end, char32_t &cp)
{
    const unsigned c = p[0];
    const std::ptrdiff_t left = end - p;
    // Three bytes first: every kana and kanji.
    if ((c & 0xF0) == 0xE0) {
        if (left < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
            return 0;
        cp = ((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF) ? 3 : 0;
    }
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    if (c < 0xC2)
        return 0;
    if (c < 0xE0) {
        if (left < 2 || (p[1] & 0xC0) != 0x80)
            return 0;
        cp = ((c & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (c < 0xF5) {
        if (left < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80)
            return 0;
        cp = ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        return cp >= 0x10000 && cp <= 0x10FFFF ? 4 : 0;
    }
    return 0;
}

// Code points in valid UTF-8 text: every byte that does not continue a sequence starts one.
inline std::size_t countCodePoints(const char *s, std::size_t n)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i)
        count += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    return count;
}

// Copies plain bytes from in to out while neither a byte >= 0x80 nor (with stopAtCr / stopAtLf)
// CR or LF comes, and while out has room before outLim; advances both. The byte left at in may
// still be plain (room or the 16-byte blocks ran out), so the caller then handles one character.
inline void copyPlainRun(const unsigned char *&in, const unsigned char *end, char *&out,
                         const char *outLim, bool stopAtCr, bool stopAtLf)
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const int crMask = stopAtCr ? -1 : 0;
    const int lfMask = stopAtLf ? -1 : 0;
    while (end - in >= 16 && outLim - out >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(v) | (_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)) & crMask)
            | (_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)) & lfMask));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
        if (mask != 0) {
            const int k = std::countr_zero(mask);
            in += k;
            out += k;
            return;
        }
        in += 16;
        out += 16;
    }
#else
    while (in < end && out < outLim) {
        const unsigned char c = *in;
        if (c >= 0x80 || (stopAtCr && c == '\r') || (stopAtLf && c == '\n'))
            return;
        *out++ = static_cast<char>(c);
        ++in;
    }
#endif
}

}  // namespace document::detail
