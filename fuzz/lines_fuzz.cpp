// Any bytes through reading: the document is the file's lines, each followed by CR LF. For a
// UTF-8 file this is checked against a plain splitter; for every file that decodes, the text has
// CR LF as its only line break and as many lines as the decoder counted breaks, and the first
// line too long for the edit area is the one a plain count of its characters finds.
#include "FuzzCheck.h"
#include "ReferenceRun.h"
#include "document/LineLength.h"
#include "document/TextCodec.h"

#include <cstdint>

using namespace document;
using fuzzcheck::check;
using fuzzcheck::joinedWithCrLf;
using fuzzcheck::plainLines;

namespace {
// The same test as the decoder's, stated plainly: 7-bit, with ESC $ or ESC ( somewhere.
bool mayBeIso2022Jp(std::string_view b)
{
    for (unsigned char c : b)
        if (c >= 0x80)
            return false;
    for (std::size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i] == '\x1b' && (b[i + 1] == '$' || b[i + 1] == '('))
            return true;
    return false;
}

// Lines of UTF-16 code units, split as plainLines splits bytes.
std::size_t utf16LineCount(std::string_view body, bool bigEndian)
{
    std::u16string units;
    for (std::size_t i = 0; i + 1 < body.size(); i += 2) {
        const auto a = static_cast<unsigned char>(body[i]), b = static_cast<unsigned char>(body[i + 1]);
        units += char16_t(bigEndian ? a << 8 | b : b << 8 | a);
    }
    std::size_t lines = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i] == u'\r' || units[i] == u'\n') {
            ++lines;
            if (units[i] == u'\r' && i + 1 < units.size() && units[i + 1] == u'\n')
                ++i;
        } else if (i + 1 == units.size()) {
            ++lines;
        }
    }
    return lines;
}

void checkDocumentText(const DecodeResult &r)
{
    check(reference::decodeUtf8(r.text).has_value(), "the document text is not valid UTF-8");
    std::size_t crLf = 0;
    for (std::size_t i = 0; i < r.text.size(); ++i) {
        if (r.text[i] == '\r') {
            check(i + 1 < r.text.size() && r.text[i + 1] == '\n', "a lone CR in the document text");
            ++crLf;
            ++i;
        } else {
            check(r.text[i] != '\n', "a lone LF in the document text");
        }
    }
    check(r.text.empty() || r.text.ends_with("\r\n"), "the last line is not followed by CR LF");
    const std::size_t breaks = r.crLfBreaks + r.lfBreaks + r.crBreaks;
    // One more line than breaks where the last line had no break of its own.
    check(crLf == breaks || crLf == breaks + 1, "line count differs from the breaks counted");
    const int kinds = int(r.crLfBreaks > 0) + int(r.lfBreaks > 0) + int(r.crBreaks > 0);
    const LineEnd expected = kinds == 1 && r.lfBreaks   ? LineEnd::Lf
                             : kinds == 1 && r.crBreaks ? LineEnd::Cr
                                                        : LineEnd::CrLf;
    check(r.format.lineEnd == expected, "the line end kept is not the file's only kind (or CR LF)");
}

void checkLongLine(std::string_view text, std::size_t maxChars)
{
    std::size_t line = 1, start = 0, longLine = 0, longChars = 0;
    for (std::size_t p = text.find("\r\n"); p != std::string_view::npos; p = text.find("\r\n", start)) {
        const std::size_t chars = reference::decodeUtf8(text.substr(start, p - start))->size();
        if (chars > maxChars) {
            longLine = line;
            longChars = chars;
            break;
        }
        ++line;
        start = p + 2;
    }
    const auto found = firstLineLongerThan(text, maxChars);
    check(found.has_value() == (longLine != 0), "a line over the limit missed, or one within it reported");
    check(!found || (found->line == longLine && found->chars == longChars), "the wrong long line reported");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    // As Open reads it.
    const DecodeResult r = decodeFile(bytes, {.acceptMixedCp932Forms = true});
    if (r.ok) {
        checkDocumentText(r);
        checkLongLine(r.text, size % 23);
    }

    const bool bom = bytes.starts_with("\xEF\xBB\xBF");
    const std::string_view body = bom ? bytes.substr(3) : bytes;
    if (reference::decodeUtf8(body)) {
        // Valid UTF-8 always opens, as UTF-8 unless it is 7-bit with ISO-2022-JP's escapes.
        check(r.ok, "a valid UTF-8 file is refused");
        if (r.format.encoding == Encoding::Iso2022Jp || r.format.encoding == Encoding::Iso2022Jp2004) {
            check(!bom && mayBeIso2022Jp(bytes), "read as ISO-2022-JP without its escape sequences");
            return 0;
        }
        check(r.format.encoding == Encoding::Utf8, "a valid UTF-8 file read in another encoding");
        check(r.format.bom == bom, "byte order mark not kept");
        const auto lines = plainLines(body);
        check(r.text == joinedWithCrLf(lines), "UTF-8 file: text is not its lines joined with CR LF");
        std::size_t crLf = 0, lf = 0, cr = 0;
        for (const auto &l : lines) {
            crLf += l.end == "\r\n";
            lf += l.end == "\n";
            cr += l.end == "\r";
        }
        check(r.crLfBreaks == crLf && r.lfBreaks == lf && r.crBreaks == cr, "UTF-8 file: breaks miscounted");
    } else if (r.ok
               && (r.format.encoding == Encoding::Cp932 || r.format.encoding == Encoding::EucJp
                   || r.format.encoding == Encoding::ShiftJis2004 || r.format.encoding == Encoding::EucJis2004)) {
        // In these a CR or LF byte is never part of a character: the byte lines are the lines.
        std::size_t crLf = 0;
        for (std::size_t p = r.text.find("\r\n"); p != std::string::npos; p = r.text.find("\r\n", p + 2))
            ++crLf;
        check(crLf == plainLines(bytes).size(), "CP932/EUC file: line count differs from its byte lines");
    } else if (r.ok && (r.format.encoding == Encoding::Utf16LE || r.format.encoding == Encoding::Utf16BE)) {
        std::size_t crLf = 0;
        for (std::size_t p = r.text.find("\r\n"); p != std::string::npos; p = r.text.find("\r\n", p + 2))
            ++crLf;
        check(crLf == utf16LineCount(bytes.substr(2), r.format.encoding == Encoding::Utf16BE),
              "UTF-16 file: line count differs from its lines of code units");
    }
    return 0;
}
