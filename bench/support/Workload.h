#pragma once
// A reproducible document for benchmarks: mixed Japanese and ASCII text in CR LF lines, every
// character writable in CP932, so the same text serves as a UTF-8 and as a CP932 file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bench {

// splitmix64: the same numbers on every machine and library, unlike the standard distributions.
struct Rng {
    std::uint64_t s;
    std::uint64_t next()
    {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

// About approxBytes of UTF-8 (at ~140 MB: about 1.9 million lines, about 100 MB as CP932). The
// two-letter string "ab" occurs exactly occurrencesOfAb times, spread over the text; the rest of
// the text never contains it. The same seed gives the same bytes on every machine.
std::string makeWorkloadUtf8(std::size_t approxBytes, std::uint32_t seed, std::size_t occurrencesOfAb);

// Non-overlapping occurrences of needle in text.
std::size_t countOccurrences(std::string_view text, std::string_view needle);

}  // namespace bench
