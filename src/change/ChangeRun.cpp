#include "change/ChangeRun.h"

#include "document/Utf8.h"
#include "platform/Memory.h"
#include "platform/Parallel.h"

#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace change {

namespace {

// Calls onMatch(offset) for each non-overlapping occurrence, front to back, in one scan.
template <class OnMatch>
void forEachOccurrence(std::string_view text, std::string_view needle, OnMatch onMatch)
{
    const std::size_t len = needle.size();
    if (len == 0 || text.size() < len)
        return;
    const char *base = text.data();
    if (len == 1) {  // glibc's vectorised memchr is hard to beat for a single byte
        const char *p = base;
        const char *end = base + text.size();
        while (const void *hit = std::memchr(p, needle[0], end - p)) {
            p = static_cast<const char *>(hit);
            onMatch(static_cast<std::size_t>(p - base));
            if (++p == end)
                break;
        }
        return;
    }
#if defined(__SSE2__)
    const std::size_t lastStart = text.size() - len;
    std::size_t next = 0;  // occurrences may not begin before the end of the previous one
    std::size_t i = 0;
    // Test the needle's first and last byte at 16 starts at once; this stays fast where
    // those bytes are common (0xE3 leads nearly every kana), because both must match at
    // the right distance. Candidates inside a previous occurrence are skipped, not rescanned.
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i last = _mm_set1_epi8(needle.back());
    for (; i + 16 <= lastStart + 1; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + i + len - 1));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask) {
            const std::size_t pos = i + static_cast<std::size_t>(__builtin_ctz(mask));
            mask &= mask - 1;
            if (pos >= next && std::memcmp(base + pos + 1, needle.data() + 1, len - 2) == 0) {
                onMatch(pos);
                next = pos + len;
            }
        }
    }
    if (i < next)
        i = next;
    for (; i <= lastStart; ++i) {
        if (std::memcmp(base + i, needle.data(), len) == 0) {
            onMatch(i);
            i += len - 1;
        }
    }
#else
    // libstdc++'s find is memchr on the first byte plus memcmp.
    for (std::size_t p = text.find(needle); p != std::string_view::npos; p = text.find(needle, p + len))
        onMatch(p);
#endif
}

}  // namespace

std::vector<std::size_t> cutsAfterLineFeeds(std::string_view text, std::size_t piece)
{
    std::vector<std::size_t> cuts{0};
    while (text.size() - cuts.back() > piece) {
        const std::size_t lf = text.find('\n', cuts.back() + piece);
        if (lf == std::string_view::npos)
            break;
        cuts.push_back(lf + 1);
    }
    cuts.push_back(text.size());
    return cuts;
}

ChangePlan findOccurrences(std::string_view text, std::string_view needle)
{
    ChangePlan plan;
    // A needle without LF never straddles a line break: a large text is searched in pieces
    // that each end after an LF, on other cores, and the pieces' occurrences are the text's.
    constexpr std::size_t kPiece = std::size_t(4) << 20;
    if (text.size() < 2 * kPiece || needle.empty() || needle.find('\n') != std::string_view::npos
        || parallel::threads() == 1) {
        forEachOccurrence(text, needle, [&](std::size_t p) { plan.matches.push_back(p); });
        return plan;
    }
    const std::vector<std::size_t> cuts = cutsAfterLineFeeds(text, kPiece);
    std::vector<std::vector<std::size_t>> found(cuts.size() - 1);
    parallel::forEach(found.size(), [&](std::size_t i) {
        const std::string_view piece = text.substr(cuts[i], cuts[i + 1] - cuts[i]);
        forEachOccurrence(piece, needle, [&](std::size_t p) { found[i].push_back(cuts[i] + p); });
    });
    std::size_t total = 0;
    for (const auto &f : found)
        total += f.size();
    plan.matches.reserve(total);
    // The pieces' occurrences are copied on this thread: their new pages are faulted in first on
    // several (at 1.9 million occurrences, 9-12 ms of copying became 4-7 ms).
    memory::touch(plan.matches.data(), total * sizeof(std::size_t));
    for (const auto &f : found)
        plan.matches.insert(plan.matches.end(), f.begin(), f.end());
    return plan;
}

CompactPlan::CompactPlan(const ChangePlan &plan) : m_count(plan.matches.size())
{
    if (plan.matches.empty())
        return;
    m_front = plan.matches.front();
    m_bytes.reserve(plan.matches.size() * 2);
    std::size_t previous = m_front;
    for (std::size_t i = 1; i < plan.matches.size(); ++i) {
        // Seven bits a byte, the high bit set on every byte but the last.
        std::size_t gap = plan.matches[i] - previous;
        previous = plan.matches[i];
        while (gap >= 0x80) {
            m_bytes.push_back(static_cast<unsigned char>(gap | 0x80));
            gap >>= 7;
        }
        m_bytes.push_back(static_cast<unsigned char>(gap));
    }
    m_bytes.shrink_to_fit();
}

ChangePlan CompactPlan::expand() const
{
    ChangePlan plan;
    if (m_count == 0)
        return plan;
    plan.matches.reserve(m_count);
    plan.matches.push_back(m_front);
    std::size_t at = m_front;
    for (std::size_t i = 0; i < m_bytes.size();) {
        std::size_t gap = 0;
        for (int shift = 0;; shift += 7) {
            const unsigned char b = m_bytes[i++];
            gap |= std::size_t(b & 0x7F) << shift;
            if (!(b & 0x80))
                break;
        }
        at += gap;
        plan.matches.push_back(at);
    }
    return plan;
}

std::size_t newOffset(const ChangePlan &plan, std::size_t index, std::size_t needleSize, std::size_t replacementSize)
{
    // Unsigned wrap-around cancels out: the true result is never negative.
    return plan.matches[index] + index * replacementSize - index * needleSize;
}

std::size_t caretAfter(const ChangePlan &plan, std::size_t needleSize, std::size_t replacementSize)
{
    if (plan.matches.empty())
        return 0;
    return newOffset(plan, plan.matches.size() - 1, needleSize, replacementSize) + replacementSize;
}

ChangeResult changeAll(std::string_view text, const ChangePlan &plan, std::size_t needleSize,
                       std::string_view replacement)
{
    ChangeResult result;
    const auto &m = plan.matches;
    if (m.empty())
        return result;
    result.count = m.size();
    result.spanBegin = m.front();
    result.spanEnd = m.back() + needleSize;
    result.caret = caretAfter(plan, needleSize, replacement.size());

    // Exact size up front, and appending rather than resizing skips zero-filling it.
    const std::size_t gaps = (result.spanEnd - result.spanBegin) - m.size() * needleSize;
    result.newSpan.reserve(gaps + m.size() * replacement.size());
    for (std::size_t i = 0; i < m.size(); ++i) {
        if (i > 0) {
            const std::size_t from = m[i - 1] + needleSize;
            result.newSpan.append(text.data() + from, m[i] - from);
        }
        result.newSpan.append(replacement);
    }
    return result;
}

ChangeResult changeAll(std::string_view text, std::string_view needle, std::string_view replacement)
{
    // A growing run needs the count to size its output, so it keeps a plan first.
    if (replacement.size() > needle.size())
        return changeAll(text, findOccurrences(text, needle), needle.size(), replacement);
    // Otherwise the rest of the text bounds the new span: one scan appends as it finds,
    // with no list of offsets. Reserved pages that are never written take no memory.
    ChangeResult result;
    std::size_t from = 0;
    forEachOccurrence(text, needle, [&](std::size_t p) {
        if (result.count == 0) {
            result.spanBegin = p;
            result.newSpan.reserve(text.size() - p);
        } else {
            result.newSpan.append(text.data() + from, p - from);
        }
        result.newSpan.append(replacement);
        from = p + needle.size();
        ++result.count;
    });
    if (result.count > 0) {
        result.spanEnd = from;
        result.caret = result.spanBegin + result.newSpan.size();
    }
    return result;
}

namespace {
using document::utf8::codePoints;

bool hasLineBreak(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}
}  // namespace

namespace {
template <class LengthOf>
std::optional<std::size_t> longerAfter(std::string_view text, const ChangePlan &plan, const LengthOf &lengthOf,
                                       std::string_view replacement, std::size_t maxChars)
{
    const auto &m = plan.matches;
    if (m.empty())
        return std::nullopt;
    // Without line breaks on either side, a line can only grow by a longer replacement. The
    // occurrences of one plan differ at most in code points that are not line breaks, and have
    // as many of them.
    const std::string_view needle = text.substr(m.front(), lengthOf(0));
    if (!hasLineBreak(needle) && !hasLineBreak(replacement) && codePoints(replacement) <= codePoints(needle))
        return std::nullopt;

    std::size_t line = 1;    // the line of the new text being put together, from 1
    std::size_t chars = 0;   // its characters so far, counted only on lines that change
    bool lastWasCr = false;  // a CR right before an LF belongs to the line break
    bool counting = false;   // whether the line holds an occurrence
    auto add = [&](std::string_view piece) {
        if (piece.empty())
            return;
        chars += codePoints(piece);
        lastWasCr = piece.back() == '\r';
    };
    // An LF ends the line: true when it was too long.
    auto lineEnds = [&] {
        if (counting && chars - (lastWasCr ? 1 : 0) > maxChars)
            return true;
        ++line;
        chars = 0;
        lastWasCr = false;
        return false;
    };
    std::size_t from = 0;
    for (std::size_t i = 0; i <= m.size(); ++i) {
        // Unchanged text up to the occurrence (or the end). Only its first line (which holds the
        // previous occurrence) and its last (which holds this one) change; the lines between are
        // only counted.
        const std::string_view kept = text.substr(from, (i < m.size() ? m[i] : text.size()) - from);
        const std::size_t firstLf = kept.find('\n');
        if (firstLf == std::string_view::npos) {
            if (counting || i < m.size())
                add(kept);
        } else {
            if (counting)
                add(kept.substr(0, firstLf));
            if (lineEnds())
                return line;
            counting = false;
            const std::size_t lastLf = kept.rfind('\n');
            for (const char *p = kept.data() + firstLf + 1, *end = kept.data() + lastLf + 1;
                 (p = static_cast<const char *>(std::memchr(p, '\n', std::size_t(end - p)))) != nullptr; ++p)
                ++line;
            if (i < m.size())
                add(kept.substr(lastLf + 1));
        }
        if (i == m.size())
            break;
        counting = true;
        // The replacement, which may itself hold line breaks.
        std::string_view rest = replacement;
        for (std::size_t lf; (lf = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(lf + 1)) {
            add(rest.substr(0, lf));
            if (lineEnds())
                return line;
        }
        add(rest);
        from = m[i] + lengthOf(i);
    }
    if (counting && chars > maxChars)
        return line;
    return std::nullopt;
}
}  // namespace

std::optional<std::size_t> firstLineLongerAfter(std::string_view text, const ChangePlan &plan, std::size_t needleSize,
                                                std::string_view replacement, std::size_t maxChars)
{
    return longerAfter(
        text, plan, [needleSize](std::size_t) { return needleSize; }, replacement, maxChars);
}

std::optional<std::size_t> firstLineLongerAfter(std::string_view text, const ChangePlan &plan,
                                                const std::function<std::size_t(std::size_t)> &lengthOf,
                                                std::string_view replacement, std::size_t maxChars)
{
    return longerAfter(text, plan, lengthOf, replacement, maxChars);
}

}  // namespace change
