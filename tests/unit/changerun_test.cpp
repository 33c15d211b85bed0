// The byte-level delete/replace run against hand-worked cases and against the
// step-by-step character model in ReferenceRun.h.
#include "ReferenceRun.h"
#include "change/ChangeRun.h"
#include "document/LineLength.h"

#include <QtTest>

#include <random>
#include <string>
#include <vector>

namespace {

std::string utf8(const QString &s)
{
    return s.toStdString();
}

std::u32string codePoints(const std::string &s)
{
    return reference::decodeUtf8(s).value();
}

// Compares one run of changeAll with the model; returns an empty string when they agree.
std::string disagreement(const std::string &text, const std::string &needle, const std::string &replacement)
{
    const change::ChangePlan plan = change::findOccurrences(text, needle);
    const change::ChangeResult r = change::changeAll(text, needle, replacement);
    // Both ways to the result (one scan, or from a plan) must agree to the byte.
    const change::ChangeResult fromPlan = change::changeAll(text, plan, needle.size(), replacement);
    if (fromPlan.newSpan != r.newSpan || fromPlan.spanBegin != r.spanBegin || fromPlan.spanEnd != r.spanEnd
        || fromPlan.caret != r.caret || fromPlan.count != r.count)
        return "changeAll from the plan differs";
    const reference::Outcome ref = reference::run(codePoints(text), codePoints(needle), codePoints(replacement));
    const std::string got = reference::applied(text, r);
    if (got != reference::encodeUtf8(ref.text))
        return "text '" + got + "', model '" + reference::encodeUtf8(ref.text) + "'";
    if (r.count != ref.count || plan.matches.size() != ref.count)
        return "count " + std::to_string(r.count) + ", model " + std::to_string(ref.count);
    for (std::size_t i = 0; i < ref.count; ++i) {
        const std::size_t at = change::newOffset(plan, i, needle.size(), replacement.size());
        if (reference::codePointOffset(got, at) != ref.selectionStarts[i])
            return "occurrence " + std::to_string(i) + " at " + std::to_string(at);
    }
    if (ref.count > 0) {
        if (reference::codePointOffset(got, r.caret) != ref.caret)
            return "caret " + std::to_string(r.caret) + ", model " + std::to_string(ref.caret);
        if (r.spanBegin != plan.matches.front() || r.spanEnd != plan.matches.back() + needle.size())
            return "span " + std::to_string(r.spanBegin) + ".." + std::to_string(r.spanEnd);
    } else if (!r.newSpan.empty() || r.spanBegin != 0 || r.spanEnd != 0 || r.caret != 0) {
        return "a run that found nothing describes a change";
    }
    // The line that the run would make too long, found without the new text, is the one the new
    // text has, wherever no line was too long before.
    for (const std::size_t max : {1, 3, 8}) {
        if (document::firstLineLongerThan(text, max))
            continue;
        const auto found = change::firstLineLongerAfter(text, plan, needle.size(), replacement, max);
        const auto inNewText = document::firstLineLongerThan(got, max);
        if (found.has_value() != inNewText.has_value() || (found && *found != inNewText->line))
            return "too long after the run, at most " + std::to_string(max) + ": line "
                   + (found ? std::to_string(*found) : "none") + ", in the new text "
                   + (inNewText ? std::to_string(inNewText->line) : "none");
    }
    return {};
}

}  // namespace

class ChangeRunTest : public QObject {
    Q_OBJECT
private slots:
    void worked_data();
    void worked();
    void matchesModel();
    void sparseRunRebuildsOnlyItsSpan();
    void compactPlanGivesThePlanBack();
};

void ChangeRunTest::worked_data()
{
    // clang-format off
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("caret");  // characters; -1 when nothing is found
    QTest::addColumn<int>("count");

    // Deleting never goes back to an occurrence formed across the gap.
    QTest::newRow("delete ab in abab") << "abab" << "ab" << "" << "" << 0 << 2;
    QTest::newRow("delete ab in xabyab") << "xabyab" << "ab" << "" << "xy" << 2 << 2;
    QTest::newRow("delete ab in aabb") << "aabb" << "ab" << "" << "ab" << 1 << 1;
    QTest::newRow("delete aa in aaa, no overlap") << "aaa" << "aa" << "" << "a" << 0 << 1;
    QTest::newRow("delete aa in aaaa") << "aaaa" << "aa" << "" << "" << 0 << 2;
    QTest::newRow("occurrence at the very end") << "xyab" << "ab" << "" << "xy" << 2 << 1;
    // Replacing never searches inside inserted text.
    QTest::newRow("ab to X in ababab") << "ababab" << "ab" << "X" << "XXX" << 3 << 3;
    QTest::newRow("a to aa in aaa") << "aaa" << "a" << "aa" << "aaaaaa" << 6 << 3;
    QTest::newRow("replacement contains needle") << "abab" << "ab" << "aab" << "aabaab" << 6 << 2;
    QTest::newRow("replacement forms one behind") << "abb" << "ab" << "a" << "ab" << 1 << 1;
    QTest::newRow("replacement equals needle") << "xabyab" << "ab" << "ab" << "xabyab" << 6 << 2;
    QTest::newRow("longer replacement, caret") << "xaby" << "ab" << "12345" << "x12345y" << 6 << 1;
    // Nothing found: the text stays and the caret is left alone.
    QTest::newRow("not found") << "xyz" << "ab" << "Q" << "xyz" << -1 << 0;
    QTest::newRow("empty document") << "" << "ab" << "" << "" << -1 << 0;
    QTest::newRow("empty needle changes nothing") << "abc" << "" << "Q" << "abc" << -1 << 0;
    QTest::newRow("empty needle, empty document") << "" << "" << "Q" << "" << -1 << 0;
    QTest::newRow("needle longer than text") << "ab" << "abc" << "" << "ab" << -1 << 0;
    // Exact comparison: no case or width folding.
    QTest::newRow("a is not A or full-width a") << "AＡａ" << "a" << "" << "AＡａ" << -1 << 0;
    QTest::newRow("only the plain a goes") << "AaＡａa" << "a" << "" << "AＡａ" << 3 << 2;
    QTest::newRow("hiragana is not katakana") << "かカか" << "か" << "き" << "きカき" << 3 << 2;
    // Characters, not bytes, and CR LF is two characters.
    QTest::newRow("japanese replace") << "あいうあい" << "あい" << "愛" << "愛う愛" << 3 << 2;
    QTest::newRow("delete CR LF") << "あ\r\nい\r\n" << "\r\n" << "" << "あい" << 2 << 2;
    QTest::newRow("delete lone CR") << "a\r\nb\r" << "\r" << "" << "a\nb" << 3 << 2;
    QTest::newRow("across a line break") << "文字\r\n列字" << "字\r\n列" << "・" << "文・字" << 2 << 1;
    QTest::newRow("astral characters") << "😀a😀" << "a" << "😀" << "😀😀😀" << 2 << 1;
    // clang-format on
}

void ChangeRunTest::worked()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);
    QFETCH(int, caret);
    QFETCH(int, count);

    const std::string t = utf8(text);
    const change::ChangeResult r = change::changeAll(t, utf8(needle), utf8(replacement));
    const std::string got = reference::applied(t, r);
    QCOMPARE(QString::fromStdString(got), expected);
    QCOMPARE(r.count, static_cast<std::size_t>(count));
    if (count > 0)
        QCOMPARE(static_cast<int>(reference::codePointOffset(got, r.caret)), caret);
    else
        QVERIFY(r.newSpan.empty() && r.spanBegin == 0 && r.spanEnd == 0);

    // The model agrees with the hand-worked answer, so it is fit to judge the random cases.
    const reference::Outcome ref = reference::run(codePoints(t), codePoints(utf8(needle)),
                                                  codePoints(utf8(replacement)));
    QCOMPARE(QString::fromStdString(reference::encodeUtf8(ref.text)), expected);
    QCOMPARE(ref.count, static_cast<std::size_t>(count));
    if (count > 0)
        QCOMPARE(static_cast<int>(ref.caret), caret);

    const std::string why = disagreement(t, utf8(needle), utf8(replacement));
    QVERIFY2(why.empty(), why.c_str());
}

void ChangeRunTest::matchesModel()
{
    // Texts up to ~180 bytes so the 16-byte block scan, its tail and occurrences that
    // straddle blocks are all reached; needles up to 7 characters (21 bytes).
    const char *const alphabet[] = {"a", "a", "b", "b", "あ", "\r", "\n"};
    std::mt19937 rng(12345);
    auto chars = [&](int maxChars) {
        std::vector<std::string> s(std::uniform_int_distribution<int>(0, maxChars)(rng));
        for (auto &c : s)
            c = alphabet[std::uniform_int_distribution<int>(0, std::size(alphabet) - 1)(rng)];
        return s;
    };
    auto joined = [](const std::vector<std::string> &v) {
        std::string s;
        for (const auto &c : v)
            s += c;
        return s;
    };
    int found = 0, foundPastFirstBlock = 0;
    for (int i = 0; i < 20000; ++i) {
        std::vector<std::string> needleChars = chars(i % 3 == 0 ? 7 : 3);
        if (needleChars.empty())
            needleChars = {"a"};
        const std::string needle = joined(needleChars);
        std::vector<std::string> pieces = chars(60);
        // Plant the needle now and then, so long needles are found too.
        if (i % 2 == 0)
            pieces.insert(pieces.begin() + std::uniform_int_distribution<std::size_t>(0, pieces.size())(rng), needle);
        const std::string text = joined(pieces);
        std::string replacement;
        switch (i % 4) {
        case 0: replacement = ""; break;
        case 1: replacement = joined(chars(4)); break;
        case 2: replacement = joined(chars(2)) + needle + joined(chars(2)); break;  // contains the needle
        case 3:                                                                     // begins like the needle
            needleChars.resize(needleChars.size() / 2);
            replacement = joined(needleChars) + joined(chars(1));
            break;
        }
        const std::string why = disagreement(text, needle, replacement);
        if (!why.empty()) {
            const std::string msg = "case " + std::to_string(i) + ": text '" + text + "' needle '" + needle
                                    + "' replacement '" + replacement + "': " + why;
            QFAIL(msg.c_str());
        }
        const auto matches = change::findOccurrences(text, needle).matches;
        found += !matches.empty();
        foundPastFirstBlock += !matches.empty() && matches.back() >= 16;
    }
    // Guards the generator: most cases must exercise real occurrences, many past one block.
    QVERIFY2(found > 10000, std::to_string(found).c_str());
    QVERIFY2(foundPastFirstBlock > 5000, std::to_string(foundPastFirstBlock).c_str());
}

void ChangeRunTest::sparseRunRebuildsOnlyItsSpan()
{
    // Two occurrences far inside a large text: only the bytes between them are rebuilt.
    std::string text(100000, 'x');
    text.replace(40000, 2, "ab");
    text.replace(40100, 2, "ab");
    const change::ChangeResult r = change::changeAll(text, "ab", "Q");
    QCOMPARE(r.count, std::size_t(2));
    QCOMPARE(r.spanBegin, std::size_t(40000));
    QCOMPARE(r.spanEnd, std::size_t(40102));
    QCOMPARE(r.newSpan, "Q" + std::string(98, 'x') + "Q");
    QCOMPARE(r.caret, std::size_t(40100));
}

// Gaps of every size a plan can have, from adjacent occurrences to gaps past 2^32.
void ChangeRunTest::compactPlanGivesThePlanBack()
{
    std::mt19937_64 rng(7);
    for (int round = 0; round < 50; ++round) {
        change::ChangePlan plan;
        std::size_t at = rng() % 1000;
        for (int i = 0, n = int(rng() % 2000); i < n; ++i) {
            plan.matches.push_back(at);
            const int kind = int(rng() % 4);
            at += kind == 0 ? 1 : kind == 1 ? rng() % 128 : kind == 2 ? rng() % 100000 : rng() % (std::size_t(1) << 40);
        }
        const change::CompactPlan compact(plan);
        QCOMPARE(compact.size(), plan.matches.size());
        QVERIFY(compact.expand().matches == plan.matches);
    }
    QVERIFY(change::CompactPlan(change::ChangePlan{}).expand().matches.empty());
}

QTEST_GUILESS_MAIN(ChangeRunTest)
#include "changerun_test.moc"
