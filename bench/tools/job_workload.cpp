// Writes the files of bench/bench_job.sh for one size: the generator's text as a CP932 file with
// CR LF lines, "ab" planted about once a line, and the bytes a correct "ab" -> "X" must give.
//
//   job_workload FOLDER CP932-MB [SEED]
//
// FOLDER receives input-cp932.txt (the file the program opens), input-utf8.txt (its text, for
// sed alone), replaced-utf8.txt (the text after the change, for the encoder alone) and
// expected-cp932.txt (what Save and the pipeline must write). The last line of standard output
// is a summary of key=value pairs for the script.
//
// Besides the generator's own trap characters, every 500th line ends in ヂb: ヂ is 83 61 in
// CP932, so a tool that searches the CP932 bytes for "ab" finds one there that is no text's "ab".
#include "Measure.h"
#include "Workload.h"
#include "document/TextCodec.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace bench;

namespace {

constexpr std::string_view kTrap = "\xE3\x83\x82"
                                   "b";  // ヂb
constexpr std::size_t kTrapEvery = 500;

std::string withTraps(const std::string &text, std::size_t &traps)
{
    std::string out;
    out.reserve(text.size() + text.size() / 74 / kTrapEvery * kTrap.size() + 64);
    std::size_t line = 0;
    std::size_t from = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", from)) {
        out.append(text, from, at - from);
        if (++line % kTrapEvery == 0) {
            out += kTrap;
            ++traps;
        }
        out += "\r\n";
        from = at + 2;
    }
    out.append(text, from, std::string::npos);
    return out;
}

std::string replaced(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find("ab"); at != std::string::npos; at = text.find("ab", from)) {
        out.append(text, from, at - from);
        out += 'X';
        from = at + 2;
    }
    out.append(text, from, std::string::npos);
    return out;
}

void writeOrDie(const std::string &path, std::string_view bytes)
{
    if (!writeFileBytes(path, bytes)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

std::string cp932OrDie(const std::string &text)
{
    document::FileFormat cp932;
    cp932.encoding = document::Encoding::Cp932;
    document::EncodeResult enc = document::encodeDocument(text, cp932);
    if (!enc.ok()) {
        std::fprintf(stderr, "text not writable as CP932 at byte %zu\n", enc.byteOffset);
        std::exit(1);
    }
    return std::move(enc.bytes);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER CP932-MB [SEED]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const double megabytes = std::atof(argv[2]);
    const auto seed = std::uint32_t(argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1);
    if (megabytes <= 0) {
        std::fprintf(stderr, "size must be positive\n");
        return 2;
    }
    // The generator's text is about 1.4 times as long in UTF-8 as in CP932; "ab" about once a line.
    const auto utf8Target = std::size_t(megabytes * 1.4e6);
    const auto wanted = std::size_t(megabytes * 19000);

    std::size_t traps = 0;
    std::string text = withTraps(makeWorkloadUtf8(utf8Target, seed, wanted), traps);
    const std::size_t occurrences = countOccurrences(text, "ab");
    if (occurrences != wanted) {
        std::fprintf(stderr, "the text holds %zu occurrences of ab, %zu planted\n", occurrences, wanted);
        return 1;
    }
    const std::size_t lines = countOccurrences(text, "\r\n");
    const std::size_t utf8Bytes = text.size();
    std::size_t cp932Bytes = 0;
    std::size_t byteLevelHits = 0;
    {
        const std::string bytes = cp932OrDie(text);
        cp932Bytes = bytes.size();
        byteLevelHits = countOccurrences(bytes, "ab");
        writeOrDie(folder + "/input-cp932.txt", bytes);
    }
    writeOrDie(folder + "/input-utf8.txt", text);
    {
        std::string after = replaced(text);
        std::string().swap(text);
        writeOrDie(folder + "/replaced-utf8.txt", after);
        const std::string bytes = cp932OrDie(after);
        std::string().swap(after);
        writeOrDie(folder + "/expected-cp932.txt", bytes);
    }
    std::printf("lines=%zu utf8_bytes=%zu cp932_bytes=%zu occurrences=%zu trap_sites=%zu "
                "byte_level_hits=%zu seed=%u\n",
                lines, utf8Bytes, cp932Bytes, occurrences, traps, byteLevelHits, unsigned(seed));
    return 0;
}
