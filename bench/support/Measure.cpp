/*
 * Times functions and shell commands, reads the process's memory figures from /proc, and reads,
 * writes and compares whole files through POSIX calls. writeWorkloadFiles builds on these helpers:
 * it generates a text, encodes it, writes it out and returns counts taken from the real text.
 * Helpers report failure by false, zero or an empty string, while timeShellMs and
 * writeWorkloadFiles end the process instead.
 */
#include "Measure.h"

#include "Workload.h"
#include "document/TextCodec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace bench {

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double timeMs(const std::function<void()> &f)
{
    const auto t0 = Clock::now();
    f();
    return msSince(t0);
}

// Sorts its own copy, so the caller's order is kept. An even count averages the middle pair: 4, 1,
// 3, 2 sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5. No values give 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

long statusKb(const char *key)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    long kb = 0;
    const std::size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, keyLength) == 0) {
            // The key includes its colon, so atol starts at the padding, skips it and stops at the
            // unit: "VmRSS:   1234 kB" gives 1234.
            kb = std::atol(line + keyLength);
            break;
        }
    }
    std::fclose(f);
    return kb;
}

bool resetPeakRss()
{
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Linux takes a 5 written here as the request to reset the peak resident size.
    const bool ok = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return ok;
}

void trimHeap()
{
    malloc_trim(0);
}

double timeShellMs(const std::string &command)
{
    const auto t0 = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return msSince(t0);
}

std::string shellOutput(const std::string &command)
{
    FILE *p = ::popen(command.c_str(), "r");
    if (!p)
        return {};
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    // A non-zero exit status discards whatever the command printed before it failed.
    if (::pclose(p) != 0)
        return {};
    // Output of white space alone has no first character to keep, so it must be caught before
    // substr, which would throw on npos.
    const auto first = out.find_first_not_of(" \t\r\n");
    const auto last = out.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
}

std::string readFileBytes(const std::string &path)
{
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0)
        bytes.resize(std::size_t(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    // Cuts the buffer to what arrived, so a file that shrank since fstat leaves no zero bytes at
    // the end.
    bytes.resize(got);
    ::close(fd);
    return bytes;
}

bool writeFileBytes(const std::string &path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // One write may take fewer bytes than asked, and Linux caps a call just below 2 GiB, so
        // the loop goes on from done in pieces of at most 1 GiB. 2.5 GiB needs at least three
        // calls.
        const ssize_t n = ::write(fd, bytes.data() + done, std::min<std::size_t>(bytes.size() - done, 1 << 30));
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += std::size_t(n);
    }
    // close can still report a delayed write error, so its result counts too.
    return ::close(fd) == 0;
}

bool sameFileBytes(const std::string &a, const std::string &b)
{
    // cmp exits with 0 only for equal files; a difference and an unreadable file both give false.
    return std::system(("cmp -s " + shellQuoted(a) + " " + shellQuoted(b)).c_str()) == 0;
}

std::size_t fileSize(const std::string &path)
{
    struct stat st {};
    // A missing file and an empty one both give 0.
    return ::stat(path.c_str(), &st) == 0 ? std::size_t(st.st_size) : 0;
}

std::uint64_t freeBytes(const std::string &path)
{
    struct statvfs s {};
    if (::statvfs(path.c_str(), &s) != 0)
        return 0;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize; widening first
    // keeps the product in 64 bits.
    return std::uint64_t(s.f_bavail) * s.f_frsize;
}

// Inside single quotes sh takes everything literally except the quote itself, which is closed,
// escaped and reopened: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string &s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

WorkloadFiles writeWorkloadFiles(const std::string &folder, std::size_t utf8Bytes, std::uint32_t seed,
                                 std::size_t occurrencesOfAb, bool withUtf8Twin)
{
    WorkloadFiles w;
    w.cp932Path = folder + "/workload-cp932.txt";
    if (withUtf8Twin)
        w.utf8Path = folder + "/workload-utf8.txt";
    std::string text = makeWorkloadUtf8(utf8Bytes, seed, occurrencesOfAb);
    // Counted from the finished text, because the generator only comes near the size asked for.
    w.utf8Bytes = text.size();
    w.lines = countOccurrences(text, "\r\n");
    w.occurrencesOfAb = countOccurrences(text, "ab");
    document::FileFormat cp932;
    cp932.encoding = document::Encoding::Cp932;
    {
        // The encoded copy lives only in this block, so its memory is free before the UTF-8 twin
        // is written.
        const document::EncodeResult enc = document::encodeDocument(text, cp932);
        if (!enc.ok()) {
            std::fprintf(stderr, "workload not writable as CP932 at byte %zu\n", enc.byteOffset);
            std::exit(1);
        }
        w.cp932Bytes = enc.bytes.size();
        if (!writeFileBytes(w.cp932Path, enc.bytes)) {
            std::fprintf(stderr, "cannot write %s\n", w.cp932Path.c_str());
            std::exit(1);
        }
    }
    if (withUtf8Twin && !writeFileBytes(w.utf8Path, text)) {
        std::fprintf(stderr, "cannot write %s\n", w.utf8Path.c_str());
        std::exit(1);
    }
    // The text must be released before the trim, or its pages would still count in later memory
    // figures.
    std::string().swap(text);
    trimHeap();
    return w;
}

}  // namespace bench
