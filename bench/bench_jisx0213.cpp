// Throughput of the JIS X 0213 codec (Shift_JIS-2004, EUC-JIS-2004, ISO-2022-JP-2004) beside the
// CP932 codec and glibc's converters, on the same generated mostly-Japanese text in one run:
//
//   cmake --build BUILD --target bench_jisx0213 && BUILD/bench/bench_jisx0213 [utf8-megabytes [seed]]
//
// Two texts: the benchmarks' workload (JIS X 0208 characters only, so every codec takes it), and
// the same with a character beyond JIS X 0208 (plane 2, the 2004 additions, a kana with a
// semi-voiced mark, supplementary kanji) on every fourth line. glibc's iconv is called in memory
// on the whole text with room for the whole output; where its decoder gives up on a text with
// pairs anyway (a pair before a line end at the end of one of its inner buffers), the table says
// where. Medians of 3 runs; MB/s counts the input.
#include "Measure.h"
#include "Workload.h"

#include "document/Cp932Codec.h"
#include "document/Jisx0213Codec.h"

#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace bench;
namespace jis = document::jisx0213;

namespace {

constexpr int kRuns = 3;

double medianMs(const std::function<void()> &f)
{
    std::vector<double> t;
    for (int i = 0; i < kRuns; ++i)
        t.push_back(timeMs(f));
    return median(t);
}

// glibc on the whole input at once; false on any error, with where it stopped in *stoppedAt.
bool glibc(const char *to, const char *from, const std::string &in, std::string &out, std::size_t room,
           std::size_t *stoppedAt = nullptr)
{
    const iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.resize(room);
    char *ip = const_cast<char *>(in.data());
    std::size_t il = in.size();
    char *op = out.data();
    std::size_t ol = out.size();
    const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1) && il == 0
                    && iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<std::size_t>(-1);
    out.resize(out.size() - ol);
    iconv_close(cd);
    if (stoppedAt)
        *stoppedAt = in.size() - il;
    return ok;
}

// The workload with one character beyond JIS X 0208 at the end of every fourth line.
std::string withJisx0213(const std::string &text)
{
    static const char *const extra[] = {"𠮟", "俱", "か゚", "丂", "𪚲", "繫", "㐂", "ㇷ゚", "剝", "𩸽"};
    std::string out;
    out.reserve(text.size() + text.size() / 40);
    std::size_t line = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        out.append(text, at, stop - at);
        if (line % 4 == 0)
            out += extra[(line / 4) % std::size(extra)];
        if (end == std::string::npos)
            break;
        out += "\r\n";
        at = end + 2;
        ++line;
    }
    return out;
}

void row(const char *what, const char *codec, double ms, std::size_t inputBytes)
{
    std::printf("| %-7s | %-34s | %8.0f | %7.0f |\n", what, codec, ms, inputBytes / 1e6 / (ms / 1e3));
}

void fail(const char *what)
{
    std::fprintf(stderr, "failed: %s\n", what);
    std::exit(1);
}

}  // namespace

int main(int argc, char **argv)
{
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 140;
    const auto seed = static_cast<std::uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1);
    const std::string base = makeWorkloadUtf8(megabytes * 1000 * 1000, seed, 1000);
    const std::string rich = withJisx0213(base);

    const double buildMs = timeMs([] { jis::available(); });
    if (!jis::available())
        fail("no JIS X 0213 table (glibc's EUC-JISX0213 converter missing)");

    std::printf("workload: UTF-8 %.1f MB (%zu lines); with JIS X 0213 characters %.1f MB; seed %u\n", base.size() / 1e6,
                countOccurrences(base, "\r\n"), rich.size() / 1e6, seed);
    std::printf("JIS X 0213 table built from glibc on first use in %.1f ms\n\n", buildMs);
    std::printf("| %-7s | %-34s | %8s | %7s |\n", "step", "codec and text", "ms", "MB/s");
    std::printf("|---------|------------------------------------|---------:|--------:|\n");

    // CP932, the codec the program already has.
    std::string cp932;
    document::EncodeStop stop;
    const double cpEnc = medianMs([&] {
        cp932.clear();
        if (!document::cp932::encode(base, document::LineEnd::CrLf, {}, cp932, stop))
            fail("CP932 encode");
    });
    std::string text;
    const double cpDec = medianMs([&] {
        text.clear();
        document::Breaks b;
        document::cp932::FormMap forms;
        if (document::cp932::decode(cp932, text, b, forms, false) != document::cp932::DecodeStatus::Ok || text != base)
            fail("CP932 decode");
    });
    row("decode", "CP932 codec, workload", cpDec, cp932.size());
    row("encode", "CP932 codec, workload", cpEnc, base.size());

    struct Variant {
        jis::Variant v;
        const char *name;
        const char *glibcName;
    };
    const Variant variants[] = {
        {jis::Variant::ShiftJis2004, "Shift_JIS-2004", "SHIFT_JISX0213"},
        {jis::Variant::EucJis2004, "EUC-JIS-2004", "EUC-JISX0213"},
        {jis::Variant::Iso2022Jp2004, "ISO-2022-JP-2004", "ISO-2022-JP-3"},
    };
    for (const Variant &v : variants) {
        for (const std::string *t : {&base, &rich}) {
            const char *which = t == &base ? "workload" : "+X0213";
            std::string bytes;
            const double enc = medianMs([&] {
                bytes.clear();
                if (!jis::encode(v.v, *t, document::LineEnd::CrLf, bytes, stop))
                    fail(v.name);
            });
            const double dec = medianMs([&] {
                text.clear();
                document::Breaks b;
                if (!jis::decode(v.v, bytes, text, b) || text != *t)
                    fail(v.name);
            });
            const std::string label = std::string(v.name) + ", " + which;
            row("decode", label.c_str(), dec, bytes.size());
            row("encode", label.c_str(), enc, t->size());
            // glibc on the same text; its Shift_JISX0213 reads 0x5C and 0x7E otherwise, which
            // changes nothing of the work.
            std::string out;
            bool decOk = true;
            bool encOk = true;
            std::size_t stoppedAt = 0;
            const double gDec = medianMs(
                [&] { decOk &= glibc("UTF-8", v.glibcName, bytes, out, 3 * bytes.size() + 64, &stoppedAt); });
            const double gEnc = medianMs([&] { encOk &= glibc(v.glibcName, "UTF-8", *t, out, 2 * t->size() + 64); });
            const std::string glabel = std::string("glibc ") + v.glibcName + ", " + which;
            if (decOk)
                row("decode", glabel.c_str(), gDec, bytes.size());
            else
                std::printf("| %-7s | %-34s | stops with E2BIG at byte %zu of %zu |\n", "decode", glabel.c_str(),
                            stoppedAt, bytes.size());
            if (!encOk)
                fail(v.glibcName);
            row("encode", glabel.c_str(), gEnc, t->size());
        }
    }
    std::printf("\nreproduce: cmake --build BUILD --target bench_jisx0213 && BUILD/bench/bench_jisx0213 %zu %u\n",
                megabytes, seed);
    return 0;
}
