// Compares byte-search strategies and rebuild variants for the delete/replace run
// on a generated document of about 140 MB of mixed Japanese/ASCII UTF-8 with CR LF.
//
//   cmake --build BUILD --target bench_changerun_search && BUILD/bench/bench_changerun_search [lines [file]]
//
// With a file name it also writes the dense document there, for timing other tools on it.
// Every strategy counts the same non-overlapping occurrences; a mismatch aborts.
#include "change/ChangeRun.h"

#include "Workload.h"
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using bench::Rng;

// English-like letter weights, so 'a' is common and 'b' is not.
constexpr const char *kLetters = "etaoinshrdlcumwfgypbvkjxqz";
// Parallel to kLetters: entry i is the weight of letter i, so both need 26 entries in the same
// order. The weights add up to 1003, which gives 'a' (82) about 8 % of the letters and 'b' (15)
// about 1.5 %.
constexpr int kLetterWeights[] = {127, 91, 82, 75, 70, 67, 63, 61, 60, 43, 40, 28, 28,
                                  24,  24, 22, 20, 20, 19, 15, 10, 8,  2,  2,  1,  1};

// Every character here takes three bytes in UTF-8. makeDocument relies on that when it turns a
// word's byte length into a character count, so an ASCII or four-byte character would make the
// lines longer or shorter than planned.
const char *const kJapanese[] = {"について", "です",   "ます",   "日本語", "テキスト", "ファイル", "変換",
                                 "削除",     "文字列", "編集",   "こと",   "もの",     "ため",     "これ",
                                 "それ",     "東京",   "データ", "処理",   "確認",     "、",       "。",
                                 "を",       "に",     "は",     "が",     "の",       "会議",     "資料"};

// About `lines` CR LF lines of ~40 ASCII and ~10 Japanese characters (about 74 bytes).
// "ab" never occurs except where planted: in every line (dense) or in `sparse` lines.
std::string makeDocument(std::size_t lines, bool dense, std::size_t sparse)
{
    // Both generators have fixed seeds, so a given line count yields the same document on every
    // run and timings from different runs stay comparable.
    Rng rng{20240607};
    int total = 0;
    for (int w : kLetterWeights)
        total += w;
    std::vector<std::size_t> planted;
    // Picks distinct lines: sorting and removing duplicates inside the loop means a line drawn
    // twice counts once and another draw follows. The limit is the smaller of `sparse` and
    // `lines`, because a short document could not supply 100 different lines and the loop would
    // not end.
    if (!dense) {
        Rng pick{77};
        while (planted.size() < std::min(sparse, lines)) {
            planted.push_back(pick.below(lines));
            std::sort(planted.begin(), planted.end());
            planted.erase(std::unique(planted.begin(), planted.end()), planted.end());
        }
    }
    std::string doc;
    doc.reserve(lines * 76);
    // Index into `planted`. The list is in ascending order, so one comparison per line is enough
    // to find the lines to plant.
    std::size_t next = 0;
    for (std::size_t line = 0; line < lines; ++line) {
        std::string ascii;
        // Words of two to eight letters, each followed by a space, until 38 bytes are reached. The
        // last word may start at byte 37, so a line holds at most 46 ASCII bytes.
        while (ascii.size() < 38) {
            std::size_t len = 2 + rng.below(7);
            for (std::size_t i = 0; i < len; ++i) {
                // Weighted draw: subtract weights until the rest falls inside one letter's share.
                // With r = 130, 'e' takes 127 and leaves 3, which is below 91, so the letter is
                // 't'. The walk ends inside the table because r is below the sum of the weights.
                int r = static_cast<int>(rng.below(total));
                int k = 0;
                while (r >= kLetterWeights[k])
                    r -= kLetterWeights[k++];
                char c = kLetters[k];
                // Keeps "ab" from arising by chance within a word. Across words the space
                // separates the letters, so the planted places remain the only occurrences.
                if (c == 'b' && !ascii.empty() && ascii.back() == 'a')
                    c = 'c';
                ascii += c;
            }
            ascii += ' ';
        }
        bool plant = dense;
        if (next < planted.size() && planted[next] == line) {
            plant = true;
            ++next;
        }
        // Without a plant, `at` stays one past the last ASCII byte. `cut` is below that, so the
        // test against `at + 1` further down can match only in a planted line.
        std::size_t at = ascii.size();
        if (plant) {
            // The upper limit leaves room for two more bytes after `at`, so the accesses to `at +
            // 1` and `at + 2` stay inside the string.
            at = rng.below(ascii.size() - 2);
            ascii[at] = 'a';
            ascii[at + 1] = 'b';
            if (ascii[at + 2] == 'b')
                ascii[at + 2] = 'c';
        }
        std::string japanese;
        std::size_t chars = 0;
        // Whole words are added, so a line may overshoot: nine characters plus a four-character
        // word make 13.
        while (chars < 10) {
            std::string_view w = kJapanese[rng.below(std::size(kJapanese))];
            japanese += w;
            chars += w.size() / 3;
        }
        // The Japanese text goes in as one block at a random byte of the ASCII part. That part is
        // pure ASCII, so no cut can split a multi-byte character.
        std::size_t cut = rng.below(ascii.size());
        if (cut == at + 1)
            cut = at;  // keep the planted "ab" whole
        doc.append(ascii, 0, cut);
        doc += japanese;
        doc.append(ascii, cut);
        doc += "\r\n";
    }
    return doc;
}

using Find = std::function<std::size_t(std::string_view, std::string_view, std::size_t)>;

// Counts by restarting after the end of each match, so "aa" in "aaa" counts once. The needle must
// not be empty: the position would then stay where it is and the loop would not end. Each match
// costs one call through std::function, which weighs on the dense cases.
std::size_t countWith(const Find &find, std::string_view text, std::string_view needle)
{
    std::size_t n = 0;
    for (std::size_t p = find(text, needle, 0); p != std::string_view::npos; p = find(text, needle, p + needle.size()))
        ++n;
    return n;
}

// The reference strategy: main takes the expected count from it and holds the others to that
// number.
std::size_t viaStringView(std::string_view t, std::string_view n, std::size_t from)
{
    return t.find(n, from);
}

// Jumps to the next copy of the needle's first byte and compares the whole needle there. A
// frequent first byte means many stops, such as 0xE3, which starts the hiragana and katakana in
// this document. `from` must not exceed the text's size.
std::size_t viaMemchrFirst(std::string_view t, std::string_view n, std::size_t from)
{
    const char *p = t.data() + from;
    const char *end = t.data() + t.size();
    while (end - p >= static_cast<std::ptrdiff_t>(n.size())) {
        // The length covers only starts where the whole needle still fits, so the memcmp stays
        // inside the text. With 10 bytes left and a needle of 3, memchr looks at 8 positions.
        auto *hit = static_cast<const char *>(std::memchr(p, n[0], end - p - n.size() + 1));
        if (!hit)
            return std::string_view::npos;
        if (std::memcmp(hit, n.data(), n.size()) == 0)
            return hit - t.data();
        p = hit + 1;
    }
    return std::string_view::npos;
}

std::size_t viaMemmem(std::string_view t, std::string_view n, std::size_t from)
{
    auto *hit = static_cast<const char *>(memmem(t.data() + from, t.size() - from, n.data(), n.size()));
    return hit ? hit - t.data() : std::string_view::npos;
}

// countWith calls this once per match and once more for the final miss, so the measured time
// includes building the searcher that many times.
std::size_t viaHorspool(std::string_view t, std::string_view n, std::size_t from)
{
    // Built per call here; the cost is a 256-entry table, negligible beside a scan.
    std::boyer_moore_horspool_searcher s(n.begin(), n.end());
    auto [b, e] = s(t.begin() + from, t.end());
    return b == t.end() ? std::string_view::npos : b - t.begin();
}

#if defined(__SSE2__)
// Compares the needle's first and last byte over 16 positions at once, then verifies.
std::size_t viaSse2Pair(std::string_view t, std::string_view n, std::size_t from)
{
    const std::size_t L = n.size();
    // The first test must come first: with a needle longer than the text, `t.size() - L` would
    // wrap around to a huge unsigned value.
    if (t.size() < L || from > t.size() - L)
        return std::string_view::npos;
    const __m128i first = _mm_set1_epi8(n[0]);
    const __m128i last = _mm_set1_epi8(n[L - 1]);
    const char *base = t.data();
    std::size_t i = from;
    const std::size_t lastStart = t.size() - L;
    // Runs only while all 16 starts from i are valid, which also keeps the second load, L - 1
    // bytes further on, inside the text. With 20 bytes and a needle of 2, lastStart is 18: the
    // block at 0 reads up to byte 16, and starts 16 to 18 go to the loop below.
    for (; i + 16 <= lastStart + 1; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + i + L - 1));
        // Bit k is set when the first needle byte is at i + k and the last one at i + k + L - 1,
        // so a set bit is only a candidate.
        unsigned mask = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last)));
        while (mask) {
            // Candidates are taken from the lowest bit up, so the earliest match is returned, as
            // the other strategies do. Clearing the lowest set bit moves on after a failed
            // compare.
            unsigned bit = __builtin_ctz(mask);
            if (std::memcmp(base + i + bit, n.data(), L) == 0)
                return i + bit;
            mask &= mask - 1;
        }
    }
    // Tests the remaining starts, at most 15 after the block loop, one by one.
    for (; i <= lastStart; ++i)
        if (std::memcmp(base + i, n.data(), L) == 0)
            return i;
    return std::string_view::npos;
}
#endif

// The library's own search, through findOccurrences.
std::size_t countLibrary(std::string_view text, std::string_view needle)
{
    // One call collects all matches, so this time includes storing them, while countWith keeps
    // only a number.
    return change::findOccurrences(text, needle).matches.size();
}

double seconds(const std::function<void()> &f, int reps = 5)
{
    // The minimum is kept because interruptions by other work can only lengthen a run. The start
    // value just has to exceed any real time.
    double best = 1e9;
    for (int r = 0; r < reps; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

long statusKb(const char *key)
{
    // The key includes its colon and is matched at the start of the line. For "VmRSS:   123456
    // kB", atol skips the blanks and stops before the unit, giving 123456. Without a matching line
    // the result is -1.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// Resets the peak resident size so a later VmHWM covers only what follows.
void resetPeak()
{
    // The temporary stream is closed at the end of the statement, so the write has been made
    // before the caller starts its step.
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Variant {
    const char *name;
    Find find;
};

}  // namespace

int main(int argc, char **argv)
{
    const std::size_t lines = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1900000;
    const std::string dense = makeDocument(lines, true, 0);
    const std::string sparse = makeDocument(lines, false, 100);
    std::printf("document: %zu lines, %.1f MB UTF-8 (dense), %.1f MB (sparse)\n", lines, dense.size() / 1e6,
                sparse.size() / 1e6);

    std::vector<Variant> variants = {
        {"string_view::find", viaStringView},
        {"memchr(first)+memcmp", viaMemchrFirst},
        {"glibc memmem", viaMemmem},
        {"boyer_moore_horspool", viaHorspool},
#if defined(__SSE2__)
        {"sse2 first/last pair", viaSse2Pair},
#endif
    };
    // Holds a pointer and a view, so listing a document in several cases copies nothing. The
    // strings built in main must outlive the table.
    struct Case {
        const char *label;
        const std::string *text;
        std::string_view needle;
    };
    // The needles range from one byte to 15 and from very frequent to absent. A frequent one
    // mostly measures the cost per call and match, an absent one a single scan over the whole
    // document.
    const Case cases[] = {
        {"dense  \"ab\"", &dense, "ab"},
        {"sparse \"ab\"", &sparse, "ab"},
        {"dense  \"文字列\"", &dense, "文字列"},
        {"dense  \"ああ\" (absent)", &dense, "ああ"},
        {"dense  \"ぬかろっぷ\" (absent)", &dense, "ぬかろっぷ"},
        {"dense  \"zebra crossing\" (absent)", &dense, "zebra crossing"},
        {"dense  \"e\"", &dense, "e"},
    };

    std::printf("\nsearch only: count all non-overlapping occurrences, best of 5, milliseconds\n");
    std::printf("%-34s %9s", "case", "count");
    for (auto &v : variants)
        std::printf(" %21s", v.name);
    std::printf(" %21s\n", "findOccurrences");
    for (const Case &c : cases) {
        std::size_t expected = countWith(viaStringView, *c.text, c.needle);
        std::printf("%-34s %9zu", c.label, expected);
        for (auto &v : variants) {
            std::size_t got = 0;
            double t = seconds([&] { got = countWith(v.find, *c.text, c.needle); });
            // Checked before the time is printed, so a strategy that miscounts ends the run
            // without a figure of its own.
            if (got != expected) {
                std::fprintf(stderr, "%s counted %zu, expected %zu\n", v.name, got, expected);
                return 1;
            }
            std::printf(" %21.1f", t * 1e3);
        }
        std::size_t got = 0;
        double t = seconds([&] { got = countLibrary(*c.text, c.needle); });
        if (got != expected) {
            std::fprintf(stderr, "findOccurrences counted %zu, expected %zu\n", got, expected);
            return 1;
        }
        std::printf(" %21.1f\n", t * 1e3);
    }

    std::printf("\nrebuild: first call and best of 5 more, milliseconds; extra peak RSS of one call, MB\n");
    std::printf("%-50s %9s %10s %10s %10s %12s\n", "case", "count", "first ms", "best ms", "span MB", "extra MB");
    struct RunCase {
        const char *label;
        const std::string *text;
        std::string_view needle, replacement;
    };
    const RunCase runs[] = {
        {"dense  replace ab->X", &dense, "ab", "X"},
        {"dense  delete ab", &dense, "ab", ""},
        {"dense  replace ab->abab", &dense, "ab", "abab"},
        {"sparse replace ab->X", &sparse, "ab", "X"},
        {"dense  delete e", &dense, "e", ""},
    };
    using Rebuild = std::function<change::ChangeResult(std::string_view, std::string_view, std::string_view)>;
    const std::pair<const char *, Rebuild> rebuilds[] = {
        // Offsets first, then an exactly sized build.
        {"plan + build",
         [](auto t, auto n, auto r) { return change::changeAll(t, change::findOccurrences(t, n), n.size(), r); }},
        // The library's choice: one scan into a bounded buffer unless the text grows.
        {"changeAll", [](auto t, auto n, auto r) { return change::changeAll(t, n, r); }},
    };
    for (const RunCase &r : runs) {
        for (const auto &[name, rebuild] : rebuilds) {
            change::ChangeResult result;
            // The first call is timed apart because no earlier result exists yet. In the
            // repetitions after it, each new result is built while the previous one is still held,
            // and is then assigned over it.
            auto t0 = std::chrono::steady_clock::now();
            result = rebuild(*r.text, r.needle, r.replacement);
            const double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            result = {};
            double t = seconds([&] { result = rebuild(*r.text, r.needle, r.replacement); });
            const std::string label = std::string(r.label) + ", " + name;
            // The old result must go before the resident size is read, or its memory would be part
            // of the baseline. Then the peak is reset, one rebuild runs, and the peak is read
            // while the new result is alive, so the extra megabytes include the result itself.
            result = {};
            long before = statusKb("VmRSS:");
            resetPeak();
            result = rebuild(*r.text, r.needle, r.replacement);
            long peak = statusKb("VmHWM:");
            std::printf("%-50s %9zu %10.1f %10.1f %10.1f %12.1f\n", label.c_str(), result.count, first * 1e3, t * 1e3,
                        result.newSpan.size() / 1e6, (peak - before) / 1e3);
        }
    }
    // Written only after all measuring, so the disk traffic does not disturb the times.
    if (argc > 2) {
        std::ofstream(argv[2], std::ios::binary) << dense;
        std::printf("\nwrote the dense document to %s\n", argv[2]);
    }
    return 0;
}
