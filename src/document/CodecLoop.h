#pragma once
// What the text codecs' loops share: the output sink, line breaks on the way into the document
// and out to the file, where an encoding stopped, and the runs of plain ASCII between.
#include "document/FileFormat.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace document {

// Line breaks met while decoding, by kind.
struct Breaks {
    std::size_t crLf = 0;
    std::size_t lf = 0;
    std::size_t cr = 0;
};

// Where encoding stopped: at the first character the encoding lacks (its code point and length
// in bytes), or at bytes that are not UTF-8 (ch 0, length 1).
struct EncodeStop {
    std::size_t byteOffset = 0;
    bool invalidUtf8 = false;
    char32_t ch = 0;
    std::size_t length = 0;
};

namespace detail {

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

// Copies plain bytes from in to out while neither a byte >= 0x80 nor (with stopAtCr / stopAtLf)
// CR or LF comes, and while out has room before outLim; advances both. The byte left at in may
// still be plain (room or the 16-byte blocks ran out), so the caller then handles one character.
inline void copyPlainRun(const unsigned char *&in, const unsigned char *end, char *&out, const char *outLim,
                         bool stopAtCr, bool stopAtLf)
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const int crMask = stopAtCr ? -1 : 0;
    const int lfMask = stopAtLf ? -1 : 0;
    while (end - in >= 16 && outLim - out >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(v)
                                                    | (_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)) & crMask)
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

// The line break at p on the way into the document: CR LF, a lone CR and a lone LF each become
// CR LF, counted by kind. False, with nothing done, when p holds no line break.
inline bool documentBreak(const unsigned char *&p, const unsigned char *end, ByteSink &sink, Breaks &breaks)
{
    if (*p == '\r') {
        sink.crLf();
        if (p + 1 < end && p[1] == '\n') {
            p += 2;
            ++breaks.crLf;
        } else {
            ++p;
            ++breaks.cr;
        }
        return true;
    }
    if (*p == '\n') {
        sink.crLf();
        ++p;
        ++breaks.lf;
        return true;
    }
    return false;
}

// On the way out to the file: the document's CR LF at p written as a lone LF or CR where the
// file's line ends are those. False, with nothing done, when p holds no CR LF or the line ends
// stay CR LF (a lone CR or LF of the document is written as it is).
inline bool fileBreak(const unsigned char *&p, const unsigned char *end, ByteSink &sink, LineEnd style)
{
    if (style == LineEnd::CrLf || *p != '\r' || p + 1 >= end || p[1] != '\n')
        return false;
    *sink.p++ = style == LineEnd::Lf ? '\n' : '\r';
    p += 2;
    return true;
}

// A stop of encoding at offset in the text.
inline EncodeStop stoppedAt(std::size_t offset, bool invalidUtf8, char32_t ch, std::size_t length)
{
    return EncodeStop{offset, invalidUtf8, ch, length};
}

}  // namespace detail
}  // namespace document
