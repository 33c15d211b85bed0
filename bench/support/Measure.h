#pragma once
// Timing, resident-memory figures and files for the benchmarks.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0);
double timeMs(const std::function<void()> &f);
double median(std::vector<double> v);

// Figures of /proc/self/status in kB ("VmRSS:", "VmHWM:"); 0 where unavailable.
long statusKb(const char *key);
// Sets the peak (VmHWM) back to the current resident size; false where the kernel refuses.
bool resetPeakRss();
// Gives freed heap back to the system, so that the next peak starts from what is really in use.
void trimHeap();

// Runs a shell command and returns its wall time; a failing command ends the benchmark.
double timeShellMs(const std::string &command);
// The command's standard output with surrounding white space removed; empty on failure.
std::string shellOutput(const std::string &command);

std::string readFileBytes(const std::string &path);
bool writeFileBytes(const std::string &path, std::string_view bytes);
bool sameFileBytes(const std::string &a, const std::string &b);
std::size_t fileSize(const std::string &path);
// Free space of the file system that holds path, in bytes.
std::uint64_t freeBytes(const std::string &path);
// Single-quoted for sh.
std::string shellQuoted(const std::string &s);

struct WorkloadFiles {
    std::string cp932Path;
    std::string utf8Path;  // empty when the UTF-8 twin was not asked for
    std::size_t utf8Bytes = 0;
    std::size_t cp932Bytes = 0;
    std::size_t lines = 0;
    std::size_t occurrencesOfAb = 0;
};

// Writes the generator's text (about utf8Bytes of UTF-8, CR LF lines) into folder as a CP932
// file and, when withUtf8Twin, as UTF-8; nothing of it stays in memory. Ends the benchmark
// when the text cannot be written as CP932.
WorkloadFiles writeWorkloadFiles(const std::string &folder, std::size_t utf8Bytes, std::uint32_t seed,
                                 std::size_t occurrencesOfAb, bool withUtf8Twin);

}  // namespace bench
