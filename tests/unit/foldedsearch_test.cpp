// The run's search with code-point families taken as one character, against hand-worked cases
// and against a plain model: fold every family member to one code point, search the folded text
// from the front, and change the original text where the folded one matched.
#include "ReferenceRun.h"
#include "change/FoldedSearch.h"
#include "document/LineLength.h"

#include <QtTest>

#include <random>
#include <string>
#include <vector>

using change::FoldedPlan;
using document::Encoding;
using document::SharedForm;

namespace {

std::u32string cps(const std::string &s)
{
    return reference::decodeUtf8(s).value();
}

char32_t folded(char32_t c, std::span<const SharedForm> same)
{
    for (const SharedForm &f : same)
        if (c == f.alsoWritten)
            return f.read;
    return c;
}

struct Model {
    std::vector<std::size_t> starts;  // byte offsets in the text
    std::string after;                // the text after the run
    std::size_t caret = 0;            // bytes, in the text after (code points while it is built)
};

Model model(const std::u32string &text, const std::u32string &needle, const std::u32string &replacement,
            std::span<const SharedForm> same)
{
    Model m;
    std::u32string f = text, n = needle, out;
    for (char32_t &c : f)
        c = folded(c, same);
    for (char32_t &c : n)
        c = folded(c, same);
    auto bytesOf = [](char32_t c) -> std::size_t { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; };
    std::size_t i = 0, byte = 0;
    while (!n.empty() && i + n.size() <= f.size()) {
        if (f.compare(i, n.size(), n) == 0) {
            m.starts.push_back(byte);
            out += replacement;
            m.caret = out.size();
            for (std::size_t k = 0; k < n.size(); ++k)
                byte += bytesOf(text[i++]);
        } else {
            byte += bytesOf(text[i]);
            out += text[i++];
        }
    }
    out += text.substr(i);
    m.after = reference::encodeUtf8(out);
    m.caret = reference::encodeUtf8(out.substr(0, m.caret)).size();
    return m;
}

// An empty string when findFolded and changedText agree with the model.
std::string disagreement(const std::string &text, const std::string &needle, const std::string &replacement,
                         std::span<const SharedForm> same)
{
    const FoldedPlan found = change::findFolded(text, needle, same);
    const Model m = model(cps(text), cps(needle), cps(replacement), same);
    const auto &at = found.plan.matches;
    if (at.size() != m.starts.size())
        return "count " + std::to_string(at.size()) + ", model " + std::to_string(m.starts.size());
    if (found.forms.empty() || (found.mixed() && found.formOf.size() != at.size()))
        return "no forms";
    for (std::size_t i = 0; i < at.size(); ++i) {
        if (at[i] != m.starts[i])
            return "occurrence " + std::to_string(i) + " at byte " + std::to_string(at[i]);
        // Each occurrence's text is what stands there.
        if (text.compare(at[i], found.lengthOf(i), found.textOf(i)) != 0)
            return "occurrence " + std::to_string(i) + " is not '" + std::string(found.textOf(i)) + "'";
    }
    if (at.empty())
        return {};
    const change::WholeText after = change::changedText(text, found, replacement, false);
    if (after.view() != m.after)
        return "text '" + std::string(after.view()) + "', model '" + m.after + "'";
    if (change::caretAfter(found, replacement.size()) != m.caret)
        return "caret " + std::to_string(change::caretAfter(found, replacement.size()));
    const change::WholeText back = change::changedText(after.view(), found, replacement, true);
    if (back.view() != text)
        return "undone '" + std::string(back.view()) + "'";
    for (const std::size_t max : {1, 3, 8}) {
        if (document::firstLineLongerThan(text, max))
            continue;
        const auto line = change::firstLineLongerAfter(text, found, replacement, max);
        const auto inNewText = document::firstLineLongerThan(m.after, max);
        if (line.has_value() != inNewText.has_value() || (line && *line != inNewText->line))
            return "too long after the run, at most " + std::to_string(max);
    }
    return {};
}

}  // namespace

class FoldedSearchTest : public QObject {
    Q_OBJECT
private slots:
    void cases_data()
    {
        // clang-format off
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("after");
        const int eucJp = int(Encoding::EucJp), utf8 = int(Encoding::Utf8), jis = int(Encoding::EucJis2004);
        // U+301C WAVE DASH and U+FF5E FULLWIDTH TILDE; ¢ U+00A2 (two bytes) and ￠ U+FFE0 (three).
        QTest::newRow("either form finds both") << eucJp << "a〜b～c" << "〜" << "~" << "a~b~c";
        QTest::newRow("the other form too") << eucJp << "a〜b～c" << "～" << "" << "abc";
        QTest::newRow("among other characters") << eucJp << "東京〜大阪、東京～大阪、東京-大阪" << "京～大" << "/"
                                                << "東/阪、東/阪、東京-大阪";
        QTest::newRow("forms of different lengths") << eucJp << "¢1 ￠2 ¢3" << "￠" << "円" << "円1 円2 円3";
        QTest::newRow("taken from the front") << eucJp << "〜～〜" << "～〜" << "X" << "X〜";
        QTest::newRow("one form in the document") << eucJp << "～～" << "〜" << "-" << "--";
        QTest::newRow("dashes") << eucJp << "—‖−、―∥－" << "―∥－" << "" << "、";
        QTest::newRow("UTF-8 stays exact") << utf8 << "a〜b～c" << "〜" << "~" << "a~b～c";
        // JIS X 0213 has a code for each of 〜 and ～; ¢ and ￠ still share one.
        QTest::newRow("JIS X 0213: two characters") << jis << "a〜b～c" << "〜" << "~" << "a~b～c";
        QTest::newRow("JIS X 0213: one character") << jis << "¢￠" << "¢" << "c" << "cc";
        // clang-format on
    }
    void cases()
    {
        QFETCH(int, encoding);
        QFETCH(QString, text);
        QFETCH(QString, needle);
        QFETCH(QString, replacement);
        QFETCH(QString, after);
        const auto same = document::sharedForms(Encoding(encoding));
        const std::string t = text.toStdString(), n = needle.toStdString(), r = replacement.toStdString();
        const FoldedPlan found = change::findFolded(t, n, same);
        QVERIFY(!found.plan.matches.empty());
        QCOMPARE(QString::fromStdString(std::string(change::changedText(t, found, r, false).view())), after);
        const std::string why = disagreement(t, n, r, same);
        QVERIFY2(why.empty(), why.c_str());
    }

    // Random texts over the families' members, line breaks and a few others, in each kind of
    // encoding, against the model; large texts go through the pieces searched on other cores.
    void matchesModel()
    {
        const std::vector<std::string> alphabet = {"a", "b", "〜", "～", "¢", "￠", "—", "―", "\n", "\r\n", "あ"};
        std::mt19937 rng(20261220);
        auto pick = [&](std::size_t n) {
            std::string s;
            for (std::size_t i = 0; i < n; ++i)
                s += alphabet[rng() % alphabet.size()];
            return s;
        };
        for (const Encoding e : {Encoding::Cp932, Encoding::ShiftJis2004, Encoding::Utf8}) {
            const auto same = document::sharedForms(e);
            for (int round = 0; round < 3000; ++round) {
                const std::string text = pick(rng() % 24), needle = pick(1 + rng() % 3), with = pick(rng() % 3);
                const std::string why = disagreement(text, needle, with, same);
                QVERIFY2(why.empty(), (why + " in '" + text + "' for '" + needle + "' by '" + with + "'").c_str());
            }
        }
        const auto same = document::sharedForms(Encoding::EucJp);
        for (const char *needle : {"〜", "a～", "¢b", "\n〜"}) {
            const std::string text = pick(4'000'000);
            const std::string why = disagreement(text, needle, "XY", same);
            QVERIFY2(why.empty(), (why + " in a large text for '" + needle + "'").c_str());
        }
    }
};

QTEST_APPLESS_MAIN(FoldedSearchTest)
#include "foldedsearch_test.moc"
