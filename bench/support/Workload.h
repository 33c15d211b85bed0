#pragma once
// A reproducible document for benchmarks: mixed Japanese and ASCII text in CR LF lines, every
// character writable in CP932, so the same text serves as a UTF-8 and as a CP932 file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bench {

// About approxBytes of UTF-8 (at ~140 MB: about 1.9 million lines, about 100 MB as CP932). The
// two-letter string "ab" occurs exactly occurrencesOfAb times, spread over the text; the rest of
// the text never contains it. The same seed gives the same bytes on every machine.
std::string makeWorkloadUtf8(std::size_t approxBytes, std::uint32_t seed,
                             std::size_t occurrencesOfAb);

// Non-overlapping occurrences of needle in text.
std::size_t countOccurrences(std::string_view text, std::string_view needle);

}  // namespace bench
