// Times the text codec on a generated ~100 MB CP932 file with CR LF lines (its UTF-8 twin is
// ~140 MB) against iconv on the same files, in the same run:
//
//   cmake --build BUILD --target bench_codec && BUILD/bench/bench_codec [utf8-megabytes [seed]]
//
// The files go to a temporary folder that is removed at the end. Each step runs three times;
// the table shows the medians. Peak memory is the growth of the resident set during one decode.
#include "Workload.h"
#include "document/TextCodec.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QTemporaryDir>

namespace {

using Clock = std::chrono::steady_clock;

// Takes the vector by value, so sorting leaves the caller's order alone. It must not be empty; for
// an even count the upper of the two middle values is returned.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double timeOnce(const std::function<void()> &f)
{
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double medianOf3(const std::function<void()> &f)
{
    std::vector<double> t;
    for (int i = 0; i < 3; ++i)
        t.push_back(timeOnce(f));
    return median(t);
}

std::string readAll(const std::string &path)
{
    // Opening at the end makes tellg give the file's size, so the string is allocated once at full
    // length before the read starts from 0. The file must exist and be readable.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void writeAll(const std::string &path, const std::string &bytes)
{
    // The stream's destructor flushes and closes the file on return, so a readAll that follows
    // sees all the bytes.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Resident-set figures of this process from /proc, in kB; 0 where unavailable.
long statusKb(const char *key)
{
    // The key carries its colon and must begin the line; atol then skips the blanks and stops
    // before "kB".
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::char_traits<char>::length(key));
    }
    return 0;
}

bool resetPeak()
{
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    // The text sits in the stream's buffer until flushed, so only after the flush does a refused
    // write show. main then skips the memory measurement and leaves its figures at 0.
    return static_cast<bool>(f.flush());
}

void runShell(const std::string &cmd)
{
    // A failed conversion would otherwise look like a very fast one in the table, so it ends the
    // run.
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 140;
    const auto seed = static_cast<std::uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1);
    // Must stay alive until the last iconv run, since its destructor removes the folder with both
    // files.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::string cp932Path = dir.filePath("workload-cp932.txt").toStdString();
    const std::string utf8Path = dir.filePath("workload-utf8.txt").toStdString();

    document::FileFormat cp932;
    cp932.encoding = document::Encoding::Cp932;
    {
        // Lives in its own block so that the generated text and its encoded form are released
        // before any timing. Everything below works on what is read back from the files.
        const std::string text = bench::makeWorkloadUtf8(megabytes * 1000 * 1000, seed, 1000);
        const document::EncodeResult enc = document::encodeDocument(text, cp932);
        if (!enc.ok()) {
            std::fprintf(stderr, "workload not writable as CP932 at byte %zu\n", enc.byteOffset);
            return 1;
        }
        writeAll(utf8Path, text);
        writeAll(cp932Path, enc.bytes);
        std::printf("workload: %zu lines, UTF-8 %.1f MB, CP932 %.1f MB, seed %u\n",
                    bench::countOccurrences(text, "\r\n"), text.size() / 1e6, enc.bytes.size() / 1e6, seed);
    }

    const std::string bytes = readAll(cp932Path);
    const std::string utf8 = readAll(utf8Path);
    document::DecodeResult decoded;
    const double decodeMs = medianOf3([&] { decoded = document::decodeFile(bytes); });
    // decodeFile is not told the encoding, so the timed work includes finding it. The check covers
    // the encoding found as well as the text, which must equal the UTF-8 twin byte for byte.
    if (!decoded.ok || decoded.format.encoding != document::Encoding::Cp932 || decoded.text != utf8) {
        std::fprintf(stderr, "decode does not give the UTF-8 twin\n");
        return 1;
    }
    std::string encoded;
    // Uses the format that decoding reported, so the comparison below proves a full round trip
    // from file bytes to text and back.
    const double encodeMs = medianOf3([&] { encoded = document::encodeDocument(decoded.text, decoded.format).bytes; });
    if (encoded != bytes) {
        std::fprintf(stderr, "encode does not give the file's bytes\n");
        return 1;
    }
    // The file read is inside the timed function here, which makes this row the closest match to
    // iconv, as that also reads its input from a file.
    const double readDecodeMs = medianOf3([&] { decoded = document::decodeFile(readAll(cp932Path)); });
    document::DecodeResult utf8Decoded;
    const double utf8DecodeMs = medianOf3([&] { utf8Decoded = document::decodeFile(utf8); });
    utf8Decoded = {};

    // Peak growth of the resident set across one decode, with the input already resident.
    decoded = {};
    // clear alone would keep the capacity, and the old output would stay in the baseline. Reusing
    // that memory would then hide part of the growth to be measured.
    encoded.clear();
    encoded.shrink_to_fit();
    long peakKb = 0;
    long encodePeakKb = 0;
    // The order matters: reset the peak, read the resident size, run one decode, then read the
    // peak while the result is still held. The growth therefore includes the output.
    if (resetPeak()) {
        const long baseKb = statusKb("VmRSS:");
        decoded = document::decodeFile(bytes);
        peakKb = statusKb("VmHWM:") - baseKb;
    }
    // `decoded` is deliberately still filled from the step above: it is the input of this encode
    // and so belongs to the baseline.
    if (resetPeak()) {
        const long baseKb = statusKb("VmRSS:");
        encoded = document::encodeDocument(decoded.text, decoded.format).bytes;
        encodePeakKb = statusKb("VmHWM:") - baseKb;
    }

    // The output is discarded, so iconv writes no file. Its time does include starting the shell
    // and the process.
    const std::string iconvDec = "iconv -f CP932 -t UTF-8 '" + cp932Path + "' > /dev/null";
    const std::string iconvEnc = "iconv -f UTF-8 -t CP932 '" + utf8Path + "' > /dev/null";
    const double iconvDecMs = medianOf3([&] { runShell(iconvDec); });
    const double iconvEncMs = medianOf3([&] { runShell(iconvEnc); });

    // An iconv time of 0 means there is no counterpart, and dashes are printed instead of dividing
    // by it. A ratio below 1 means the codec took less time: 300 ms against 400 ms prints 0.75.
    auto row = [](const char *step, double ms, double iconvMs) {
        if (iconvMs > 0)
            std::printf("| %-38s | %6.0f | %8.0f | %5.2f |\n", step, ms, iconvMs, ms / iconvMs);
        else
            std::printf("| %-38s | %6.0f | %8s | %5s |\n", step, ms, "-", "-");
    };
    std::printf("\n| %-38s | %6s | %8s | %5s |\n", "step (median of 3 runs)", "ms", "iconv ms", "ratio");
    // Forty dashes match the 38 characters of the first column plus the blank on either side.
    std::printf("|%s|%s|%s|%s|\n", std::string(40, '-').c_str(), "-------:", "---------:", "------:");
    row("decode CP932 -> document (in memory)", decodeMs, iconvDecMs);
    row("read file + decode CP932", readDecodeMs, iconvDecMs);
    row("encode document -> CP932 (in memory)", encodeMs, iconvEncMs);
    row("decode UTF-8 twin -> document", utf8DecodeMs, 0);
    if (peakKb > 0)
        std::printf("\npeak resident growth during one decode: %.1f MB (input %.1f MB resident before, "
                    "output %.1f MB)\npeak resident growth during one encode: %.1f MB (output %.1f MB)\n",
                    peakKb / 1e3, bytes.size() / 1e6, decoded.text.size() / 1e6, encodePeakKb / 1e3,
                    encoded.size() / 1e6);
    std::printf("\nreproduce: cmake --build BUILD --target bench_codec && BUILD/bench/bench_codec %zu %u\n", megabytes,
                seed);
    return 0;
}
