// What finding a file's encoding costs when the candidates before it decode most of the file, on
// ~100 MB files made from the benchmarks' workload, beside the CP932 file in the same run:
//
//   cmake --build BUILD --target bench_detect && BUILD/bench/bench_detect [utf8-megabytes [seed]]
//
// Each file is valid in its encoding, and one character decides it: at the end, the candidates
// before it read all but the last piece first; at the start, they stop at once. The user-defined
// character in CP932 sends detection on to JIS X 0213, which refuses the last line (∵ in NEC row
// 13): CP932 is decoded twice. Decoded as Open decodes (mixed CP932 forms accepted), in memory;
// medians of 5 runs. The encode column is the Save of the unchanged text, checked byte for byte.
#include "Workload.h"
#include "document/TextCodec.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace document;

namespace {

double median5(const std::function<void()> &f)
{
    std::vector<double> t;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[2];
}

std::string encoded(Encoding e, const std::string &text)
{
    FileFormat f;
    f.encoding = e;
    const EncodeResult r = encodeDocument(text, f);
    if (!r.ok()) {
        std::fprintf(stderr, "workload not writable as %s at byte %zu\n", encodingName(e), r.byteOffset);
        std::exit(1);
    }
    return r.bytes;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 140;
    const auto seed = static_cast<std::uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1);
    const std::string text = bench::makeWorkloadUtf8(megabytes * 1000 * 1000, seed, 1000);
    struct File {
        const char *name;
        std::string bytes;
        Encoding expected;
    };
    const std::vector<File> files = {
        {"CP932", encoded(Encoding::Cp932, text), Encoding::Cp932},
        {"Shift_JIS-2004, 𠂉 at the end", encoded(Encoding::ShiftJis2004, text + "𠂉\r\n"), Encoding::ShiftJis2004},
        {"Shift_JIS-2004, 𠂉 at the start", encoded(Encoding::ShiftJis2004, "𠂉\r\n" + text), Encoding::ShiftJis2004},
        {"EUC-JP", encoded(Encoding::EucJp, text), Encoding::EucJp},
        {"EUC-JIS-2004, か゚ at the end", encoded(Encoding::EucJis2004, text + "か゚\r\n"), Encoding::EucJis2004},
        {"CP932, user-defined at the start, ∵ (NEC)", encoded(Encoding::Cp932, "\uE000\r\n" + text) + "\x87\x9A\r\n",
         Encoding::Cp932},
    };
    std::printf("workload: UTF-8 %.1f MB, seed %u\n\n", text.size() / 1e6, seed);
    std::printf("| %-42s | %6s | %9s | %7s | %9s |\n", "file", "MB", "decode ms", "x CP932", "encode ms");
    std::printf("|--------------------------------------------|-------:|----------:|--------:|----------:|\n");
    double cp932Ms = 0;
    bool ok = true;
    for (const File &f : files) {
        DecodeResult r;
        const double decodeMs = median5([&] { r = decodeFile(f.bytes, {.acceptMixedCp932Forms = true}); });
        std::string back;
        const double encodeMs = median5([&] { back = encodeDocument(r.text, r.format).bytes; });
        if (!r.ok || r.format.encoding != f.expected || back != f.bytes) {
            std::fprintf(stderr, "%s: not read as %s, or not written back byte for byte\n", f.name,
                         encodingName(f.expected));
            ok = false;
        }
        if (cp932Ms == 0)
            cp932Ms = decodeMs;
        // The names hold multi-byte characters: pad by what they show, not by their bytes.
        std::string name = f.name;
        std::size_t shown = 0;
        for (unsigned char c : name)
            shown += (c & 0xC0) != 0x80;
        name.append(shown < 42 ? 42 - shown : 0, ' ');
        std::printf("| %s | %6.1f | %9.0f | %7.2f | %9.0f |\n", name.c_str(), f.bytes.size() / 1e6, decodeMs,
                    decodeMs / cp932Ms, encodeMs);
    }
    std::printf("\nreproduce: cmake --build BUILD --target bench_detect && BUILD/bench/bench_detect %zu %u\n",
                megabytes, seed);
    return ok ? 0 : 1;
}
