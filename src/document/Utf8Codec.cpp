#include "document/Utf8Codec.h"

#include "document/Utf8.h"
#include "platform/Parallel.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace document::utf8 {

namespace {
// Characters handled one by one before the loop looks for plain ASCII again.
constexpr int kBurst = 32;
}  // namespace

std::size_t decodedLength(std::string_view in)
{
    // The bytes as they are, but every lone CR or LF becomes CR LF.
    std::size_t n = in.size();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r') {
            if (i + 1 < in.size() && in[i + 1] == '\n')
                ++i;
            else
                ++n;
        } else if (in[i] == '\n') {
            ++n;
        }
    }
    return n;
}

bool decode(std::string_view in, std::string &out, Breaks &breaks)
{
    // Worst case: every byte a lone line end.
    out.reserve(2 * in.size() + 2 + detail::ByteSink::kSlack);
    detail::ByteSink sink(out);
    const auto *p = reinterpret_cast<const unsigned char *>(in.data());
    const auto *end = p + in.size();
    while (p < end) {
        sink.need(kBurst * 4 + 8);
        detail::copyPlainRun(p, end, sink.p, sink.lim, true, true);
        sink.need(kBurst * 4 + 8);
        for (int k = 0; k < kBurst && p < end; ++k) {
            if (*p < 0x80) {
                if (detail::documentBreak(p, end, sink, breaks))
                    continue;
                *sink.p++ = static_cast<char>(*p++);
                break;
            }
            char32_t cp;
            const int n = utf8::decode(p, end, cp);
            if (!n)
                return false;
            std::memcpy(sink.p, p, static_cast<std::size_t>(n));
            sink.p += n;
            p += n;
        }
    }
    sink.finish();
    return true;
}

bool encode(std::string_view doc, LineEnd style, std::string &out, EncodeStop &stop)
{
    const auto *p = reinterpret_cast<const unsigned char *>(doc.data());
    const auto *begin = p;
    const auto *end = p + doc.size();
    out.reserve(out.size() + doc.size() + detail::ByteSink::kSlack);
    detail::ByteSink sink(out);
    const bool mapBreaks = style != LineEnd::CrLf;
    while (p < end) {
        sink.need(kBurst * 4 + 8);
        detail::copyPlainRun(p, end, sink.p, sink.lim, mapBreaks, false);
        sink.need(kBurst * 4 + 8);
        for (int k = 0; k < kBurst && p < end; ++k) {
            if (*p < 0x80) {
                if (detail::fileBreak(p, end, sink, style))
                    continue;
                *sink.p++ = static_cast<char>(*p++);
                break;
            }
            char32_t cp;
            const int n = utf8::decode(p, end, cp);
            if (!n) {
                sink.finish();
                stop = detail::stoppedAt(static_cast<std::size_t>(p - begin), true, 0, 1);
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

namespace {

bool isValidHere(std::string_view utf8Text)
{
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
        const int n = utf8::decode(p, end, cp);
        if (!n)
            return false;
        p += n;
    }
    return true;
}

}  // namespace

bool isValid(std::string_view utf8Text)
{
    if (utf8Text.size() < 2 * kValidPart)
        return isValidHere(utf8Text);
    // Each part starts at the first byte at or after its nominal start that is not a continuation
    // byte, looking at most three bytes on. In valid text that is where a character starts, so
    // every part of a valid text is valid; and parts that are all valid make a valid whole.
    const std::size_t parts = utf8Text.size() / kValidPart;
    std::vector<std::size_t> cuts(parts + 1, utf8Text.size());
    for (std::size_t i = 0; i < parts; ++i) {
        std::size_t at = i * kValidPart;
        for (int k = 0; k < 3 && i > 0 && (static_cast<unsigned char>(utf8Text[at]) & 0xC0) == 0x80; ++k)
            ++at;
        cuts[i] = at;
    }
    std::atomic<bool> valid{true};
    parallel::forEach(parts, [&](std::size_t i) {
        if (valid.load(std::memory_order_relaxed) && !isValidHere(utf8Text.substr(cuts[i], cuts[i + 1] - cuts[i])))
            valid.store(false, std::memory_order_relaxed);
    });
    return valid.load();
}

}  // namespace document::utf8
