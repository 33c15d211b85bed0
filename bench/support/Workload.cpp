#include "Workload.h"

#include <algorithm>
#include <vector>

namespace bench {

namespace {

// UTF-8 characters of one pool, split once.
std::vector<std::string> split(std::string_view utf8)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        out.emplace_back(utf8.substr(i, n));
        i += n;
    }
    return out;
}

// Hiragana and katakana in full; everyday kanji, among them 表 and ソ-like characters whose
// second CP932 byte is an ASCII letter or a backslash, so that byte-level searches go wrong.
constexpr std::string_view kHiragana =
    "ぁあぃいぅうぇえぉおかがきぎくぐけげこごさざしじすずせぜそぞただちぢっつづてでとどなにぬねの"
    "はばぱひびぴふぶぷへべぺほぼぽまみむめもゃやゅゆょよらりるれろゎわゐゑをん";
constexpr std::string_view kKatakana =
    "ァアィイゥウェエォオカガキギクグケゲコゴサザシジスズセゼソゾタダチヂッツヅテデトドナニヌネノ"
    "ハバパヒビピフブプヘベペホボポマミムメモャヤュユョヨラリルレロヮワヰヱヲンヴヵヶー";
constexpr std::string_view kKanji =
    "日本語文字列変換削除実行検索置換編集保存開新規作成全選択切取貼付情報名前付上書読込失敗成功確認"
    "終了当時間分秒年月火水木金土曜今週来先後左右下中大小高低長短古多少明暗強弱早遅近遠内外東西南北"
    "春夏秋冬朝昼夜雨雪風雲空海山川田畑森林花草竹石岩砂銀銅鉄車電駅道路橋町村市区県国都府家族父母兄"
    "弟姉妹子供友達生学校会社店品物食飲料理肉魚野菜果茶酒米麦塩糖油紙筆机椅窓戸門壁床屋根部台所呂庭"
    "池表示能申十貼構予暴噂圭欺浬";
constexpr std::string_view kPunctuation = "、。「」・！？（）：＝％";

const char *const kWords[] = {
    "the",   "data",  "file",  "line",  "text",   "edit",  "save",  "open",  "value", "index", "item",  "list",
    "map",   "node",  "tree",  "port",  "host",   "user",  "name",  "code",  "test",  "case",  "run",   "time",
    "date",  "size",  "mode",  "path",  "root",   "key",   "left",  "right", "top",   "end",   "start", "stop",
    "input", "out",   "error", "info",  "warn",   "debug", "trace", "level", "queue", "stack", "heap",  "page",
    "word",  "char",  "block", "frame", "buffer", "count", "limit", "total", "sum",   "min",   "max",   "avg",
    "Tokyo", "Osaka", "Kyoto", "CPU",   "GPU",    "RAM",   "SSD",   "HTTP",  "JSON",  "XML",
};

// One line without its CR LF; about 21 Japanese and 9 ASCII characters on average.
void appendLine(std::string &out, Rng &rng, const std::vector<std::string> &hira, const std::vector<std::string> &kata,
                const std::vector<std::string> &kanji, const std::vector<std::string> &punct)
{
    if (rng.below(40) == 0)
        return;  // an empty line now and then
    const std::size_t japaneseTarget = 4 + rng.below(31);
    const std::size_t asciiTarget = rng.below(13);
    std::size_t japanese = 0;
    std::size_t ascii = 0;
    while (japanese < japaneseTarget || ascii < asciiTarget) {
        const bool wantAscii = ascii < asciiTarget && (japanese >= japaneseTarget || rng.below(4) == 0);
        if (wantAscii) {
            if (!out.empty() && out.back() != '\n')
                out += ' ';
            if (rng.below(3) == 0) {
                const std::size_t digits = 1 + rng.below(4);
                for (std::size_t i = 0; i < digits; ++i)
                    out += static_cast<char>('0' + rng.below(10));
                ascii += digits + 1;
            } else {
                const char *w = kWords[rng.below(std::size(kWords))];
                out += w;
                ascii += std::char_traits<char>::length(w) + 1;
            }
            out += ' ';
            continue;
        }
        const std::size_t run = 2 + rng.below(8);
        for (std::size_t i = 0; i < run; ++i) {
            const std::size_t pick = rng.below(100);
            const auto &pool = pick < 55 ? hira : pick < 80 ? kanji : pick < 95 ? kata : punct;
            out += pool[rng.below(pool.size())];
        }
        japanese += run;
    }
}

}  // namespace

std::string makeWorkloadUtf8(std::size_t approxBytes, std::uint32_t seed, std::size_t occurrencesOfAb)
{
    Rng rng{seed * 0x100000001b3ULL + 1};
    const auto hira = split(kHiragana);
    const auto kata = split(kKatakana);
    const auto kanji = split(kKanji);
    const auto punct = split(kPunctuation);
    // The average line is about 74 bytes; planting follows the expected line count and any
    // occurrence left over at the end goes into the last lines.
    const std::size_t expectedLines = std::max<std::size_t>(1, approxBytes / 74);
    std::string text;
    text.reserve(approxBytes + 256 + 4 * occurrencesOfAb);
    std::size_t planted = 0;
    for (std::size_t line = 0; text.size() < approxBytes; ++line) {
        appendLine(text, rng, hira, kata, kanji, punct);
        const std::size_t due = line + 1 >= expectedLines
                                    ? occurrencesOfAb
                                    : static_cast<std::size_t>(static_cast<unsigned long long>(line + 1)
                                                               * occurrencesOfAb / expectedLines);
        // Glued to Japanese text on its left so that no ASCII letter joins it.
        for (; planted < due && text.size() < approxBytes; ++planted)
            text += "のab";
        text += "\r\n";
    }
    while (planted < occurrencesOfAb) {
        for (int i = 0; i < 16 && planted < occurrencesOfAb; ++i, ++planted)
            text += "のab";
        text += "\r\n";
    }
    return text;
}

std::size_t countOccurrences(std::string_view text, std::string_view needle)
{
    if (needle.empty())
        return 0;
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

}  // namespace bench
