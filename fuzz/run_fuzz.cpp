// Any text, search string and replacement: change::changeAll equals the plain model of the run in
// tests/support/ReferenceRun.h. On raw bytes (each byte one character of the model) for every
// input, which drives the vector scan with every byte value; on code points as well where all
// three are valid UTF-8, as the edit area holds them.
//
// Input layout (libFuzzer's FuzzedDataProvider): the search string, then the replacement, each
// ended by a backslash and one more byte (two backslashes stand for one); the rest, up to 1 KiB,
// is the text.
#include "FuzzCheck.h"
#include "ReferenceRun.h"
#include "change/ChangeRun.h"
#include "document/LineLength.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

using fuzzcheck::check;

namespace {
std::u32string widened(std::string_view bytes)
{
    std::u32string out;
    for (unsigned char c : bytes)
        out += char32_t(c);
    return out;
}

std::string narrowed(std::u32string_view chars)
{
    std::string out;
    for (char32_t c : chars)
        out += char(static_cast<unsigned char>(c));
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::string needle = in.ConsumeRandomLengthString(64);
    const std::string replacement = in.ConsumeRandomLengthString(64);
    // The model copies the whole text at every replacement; a bound on the text keeps each input
    // fast (a 64-byte replacement of every byte of 1 KiB is already 1024 copies of up to 64 KiB).
    std::string text = in.ConsumeRemainingBytesAsString();
    if (text.size() > 1024)
        text.resize(1024);

    const change::ChangePlan plan = change::findOccurrences(text, needle);
    const change::ChangeResult direct = change::changeAll(text, needle, replacement);
    const change::ChangeResult planned = change::changeAll(text, plan, needle.size(), replacement);
    const std::string after = reference::applied(text, direct);

    // Both ways to the result agree, and a run that changes nothing says so in every field.
    check(direct.count == plan.matches.size() && planned.count == direct.count, "counts of the two paths differ");
    check(direct.newSpan == planned.newSpan && direct.spanBegin == planned.spanBegin
              && direct.spanEnd == planned.spanEnd && direct.caret == planned.caret,
          "the scanning and the planned changeAll differ");
    if (direct.count == 0) {
        check(direct.newSpan.empty() && direct.spanBegin == 0 && direct.spanEnd == 0 && direct.caret == 0,
              "a run without occurrences reports a change");
    } else {
        check(direct.spanBegin == plan.matches.front() && direct.spanEnd == plan.matches.back() + needle.size(),
              "the changed span is not first occurrence to end of last");
        check(direct.caret == change::caretAfter(plan, needle.size(), replacement.size()), "caretAfter differs");
    }

    // Where no line was too long before, the run's own check names the line the new text has.
    for (const std::size_t max : {1, 4, 16}) {
        if (document::firstLineLongerThan(text, max))
            continue;
        const auto found = change::firstLineLongerAfter(text, plan, needle.size(), replacement, max);
        const auto inNewText = document::firstLineLongerThan(after, max);
        check(found.has_value() == inNewText.has_value() && (!found || *found == inNewText->line),
              "firstLineLongerAfter differs from the new text's long line");
    }

    const reference::Outcome bytesModel = reference::run(widened(text), widened(needle), widened(replacement));
    check(after == narrowed(bytesModel.text), "byte model: new text differs");
    check(direct.count == bytesModel.count, "byte model: count differs");
    for (std::size_t i = 0; i < bytesModel.count; ++i)
        check(change::newOffset(plan, i, needle.size(), replacement.size()) == bytesModel.selectionStarts[i],
              "byte model: an occurrence is elsewhere");
    if (bytesModel.count > 0)
        check(direct.caret == bytesModel.caret, "byte model: caret differs");

    const auto t = reference::decodeUtf8(text);
    const auto n = reference::decodeUtf8(needle);
    const auto r = reference::decodeUtf8(replacement);
    if (t && n && r) {
        const reference::Outcome model = reference::run(*t, *n, *r);
        check(after == reference::encodeUtf8(model.text), "character model: new text differs");
        check(direct.count == model.count, "character model: count differs");
        for (std::size_t i = 0; i < model.count; ++i) {
            const std::size_t at = change::newOffset(plan, i, needle.size(), replacement.size());
            // The model's positions count characters in the text as it stood at that step, which
            // agrees with the new text up to the end of that occurrence's replacement.
            check(reference::codePointOffset(after, at) == model.selectionStarts[i],
                  "character model: an occurrence is elsewhere");
        }
        if (model.count > 0)
            check(reference::codePointOffset(after, direct.caret) == model.caret, "character model: caret differs");
    }
    return 0;
}
