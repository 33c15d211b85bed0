#pragma once
// What the fuzz targets share: a failed property aborts, so libFuzzer keeps the input as a crash.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzcheck {

inline void check(bool ok, const char *what)
{
    if (ok)
        return;
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

struct Line {
    std::string_view text;
    std::string_view end;  // "\r\n", "\n", "\r", or empty for a last line without a break
};

// A file's lines, the plain way: a line ends at CR LF, at a lone CR or at a lone LF; the last
// line may lack its end, and a file that ends in a line break has no empty line after it.
inline std::vector<Line> plainLines(std::string_view bytes)
{
    std::vector<Line> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            const std::size_t endLength = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n' ? 2 : 1;
            lines.push_back({bytes.substr(start, i - start), bytes.substr(i, endLength)});
            i += endLength;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < bytes.size())
        lines.push_back({bytes.substr(start), {}});
    return lines;
}

// Each line followed by CR LF: the document text that reading a file gives.
inline std::string joinedWithCrLf(const std::vector<Line> &lines)
{
    std::string out;
    for (const Line &l : lines) {
        out.append(l.text);
        out.append("\r\n");
    }
    return out;
}

}  // namespace fuzzcheck
