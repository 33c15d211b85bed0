// Reading and writing the bytes of text files: detection, line ends, round trips, CP932's byte
// forms, characters an encoding lacks, and the fast CP932 tables against ICU itself.
#include "document/Cp932Codec.h"
#include "document/TextCodec.h"
#include "document/Utf8Codec.h"
#include "platform/Memory.h"

#include <QFile>
#include <QtTest>
#include <cerrno>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace std::literals;
using document::DecodeOptions;
using document::DecodeResult;
using document::EncodeStatus;
using document::Encoding;
using document::FileFormat;
using document::LineEnd;

Q_DECLARE_METATYPE(document::Encoding)
Q_DECLARE_METATYPE(document::LineEnd)
Q_DECLARE_METATYPE(document::EncodeStatus)

namespace {

QByteArray bytes(std::string_view s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}
std::string_view view(const QByteArray &b)
{
    return {b.constData(), static_cast<std::size_t>(b.size())};
}
QByteArray qbytes(const std::string &s)
{
    return bytes(s);
}

FileFormat formatOf(Encoding e, LineEnd le = LineEnd::CrLf, bool bom = false)
{
    FileFormat f;
    f.encoding = e;
    f.lineEnd = le;
    f.bom = bom;
    return f;
}

struct ConverterCloser {
    void operator()(UConverter *c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter strictIcu(const char *name)
{
    UErrorCode err = U_ZERO_ERROR;
    Converter c(ucnv_open(name, &err));
    ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    return U_SUCCESS(err) ? std::move(c) : nullptr;
}

// ICU's own decoding as UTF-8; false where ICU reports any error.
bool icuDecode(UConverter *c, std::string_view in, std::string &out)
{
    std::vector<UChar> u(in.size() * 2 + 4);
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(c, u.data(), static_cast<int32_t>(u.size()), in.data(),
                                    static_cast<int32_t>(in.size()), &err);
    if (U_FAILURE(err))
        return false;
    out.assign(static_cast<std::size_t>(n) * 3 + 4, '\0');
    int32_t len = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &len, u.data(), n, &err);
    out.resize(static_cast<std::size_t>(len));
    return U_SUCCESS(err);
}

bool icuEncode(UConverter *c, const std::u16string &in, std::string &out)
{
    out.assign(in.size() * 8 + 16, '\0');
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(c, out.data(), static_cast<int32_t>(out.size()), in.data(),
                                      static_cast<int32_t>(in.size()), &err);
    out.resize(U_SUCCESS(err) ? static_cast<std::size_t>(n) : 0);
    return U_SUCCESS(err);
}

// Done with ICU: QString's conversions from UTF-16 and UTF-8 drop a leading U+FEFF.
std::string toUtf8(const std::u16string &s)
{
    std::string out(s.size() * 3 + 4, '\0');
    int32_t len = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &len, s.data(), static_cast<int32_t>(s.size()), &err);
    out.resize(U_SUCCESS(err) ? static_cast<std::size_t>(len) : 0);
    return out;
}

std::u16string toUtf16(const std::string &s)
{
    std::u16string out(s.size() + 4, u'\0');
    int32_t len = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &len, s.data(), static_cast<int32_t>(s.size()), &err);
    out.resize(U_SUCCESS(err) ? static_cast<std::size_t>(len) : 0);
    return out;
}

// ICU's IBM table swaps three control codes (0x1A reads as U+001C, 0x1C as U+007F, 0x7F as
// U+001A); the codec keeps bytes 0x00-0x7F as ASCII like every other CP932 reader. These turn
// ICU's view into the codec's and back, so that everything else is compared as it is.
std::string fromIcuControls(std::string s)
{
    for (char &c : s)
        c = c == 0x1C ? 0x1A : c == 0x7F ? 0x1C : c == 0x1A ? 0x7F : c;
    return s;
}
std::string toIcuControls(std::string s)
{
    for (char &c : s)
        c = c == 0x1A ? 0x1C : c == 0x1C ? 0x7F : c == 0x7F ? 0x1A : c;
    return s;
}

const QString kCjkDir = QStringLiteral("/usr/lib/python3.11/test/cjkencodings");

}  // namespace

class TextCodecTest : public QObject {
    Q_OBJECT
private slots:
    // First: nothing in this program has decoded CP932 yet, so its tables are built here.
    void aFailedPreparationLeavesDecodingWhole();
    void decodes_data();
    void decodes();
    void refusesWhatItCannotWriteBack_data();
    void refusesWhatItCannotWriteBack();
    void roundTripsEveryEncodingAndLineEnd_data();
    void roundTripsEveryEncodingAndLineEnd();
    void writesLineEndsOfTheFile_data();
    void writesLineEndsOfTheFile();
    void keepsTheByteFormOfEachCp932Character_data();
    void keepsTheByteFormOfEachCp932Character();
    void mixedCp932Forms();
    void piecesAddUpToTheWhole();
    void writesAsItIs_data();
    void writesAsItIs();
    void validInParts_data();
    void validInParts();
    void failsAtTheFirstCharacterTheEncodingLacks_data();
    void failsAtTheFirstCharacterTheEncodingLacks();
    void writesJisCodePointsAsTheirCp932Bytes_data();
    void writesJisCodePointsAsTheirCp932Bytes();
    void longTexts_data();
    void longTexts();
    void defaultFormatFollowsTheLocale();
    void cp932TablesAgreeWithIcu();
    void pythonCjkSamples_data();
    void pythonCjkSamples();
};

void TextCodecTest::aFailedPreparationLeavesDecodingWhole()
{
    // Start-up prepares the tables on a thread of its own, where an exception would end the
    // program; with no memory to be had it gives up quietly, and the decode builds them later.
    memory::setAllocationFilter([](std::size_t) { return true; });
    document::prepareDecoding();
    memory::setAllocationFilter(nullptr);
    const document::DecodeResult r = document::decodeFile("\x93\x8C\x8B\x9E ab\r\n");
    QVERIFY(r.ok);
    QCOMPARE(r.format.encoding, document::Encoding::Cp932);
    QCOMPARE(r.text, std::string("東京 ab\r\n"));
}

void TextCodecTest::decodes_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<bool>("bom");
    QTest::addColumn<LineEnd>("lineEnd");
    QTest::addColumn<bool>("exact");  // writing the text back gives the file's bytes

    auto row = [](const char *name, std::string_view file, std::string_view text, Encoding e, bool bom,
                  LineEnd le, bool exact) {
        QTest::newRow(name) << bytes(file) << bytes(text) << e << bom << le << exact;
    };
    const auto U8 = Encoding::Utf8;
    const auto SJ = Encoding::Cp932;
    // Line ends.
    row("CR LF file", "a\r\nb\r\n", "a\r\nb\r\n", U8, false, LineEnd::CrLf, true);
    row("no final break gets CR LF", "a\r\nb", "a\r\nb\r\n", U8, false, LineEnd::CrLf, false);
    row("empty file", "", "", U8, false, LineEnd::CrLf, true);
    row("one CR LF", "\r\n", "\r\n", U8, false, LineEnd::CrLf, true);
    row("no break at all", "abc", "abc\r\n", U8, false, LineEnd::CrLf, false);
    row("LF file", "a\nb\n\n", "a\r\nb\r\n\r\n", U8, false, LineEnd::Lf, true);
    row("LF file, last line open", "a\nb", "a\r\nb\r\n", U8, false, LineEnd::Lf, false);
    row("CR file", "a\rb\r", "a\r\nb\r\n", U8, false, LineEnd::Cr, true);
    row("mixed breaks", "a\r\nb\nc\rd", "a\r\nb\r\nc\r\nd\r\n", U8, false, LineEnd::CrLf, false);
    row("CR then CR LF", "a\r\r\nb\r", "a\r\n\r\nb\r\n", U8, false, LineEnd::CrLf, false);
    row("LF CR is two breaks", "a\n\rb\n", "a\r\n\r\nb\r\n", U8, false, LineEnd::CrLf, false);
    // Control characters stay.
    row("NUL and controls in UTF-8", "a\0b\x01\x1A\x1B\x7F\r\n"sv, "a\0b\x01\x1A\x1B\x7F\r\n"sv, U8, false,
        LineEnd::CrLf, true);
    row("NUL and SUB in CP932", "\0\x1A\x82\xA0\r\n"sv, "\0\x1A" "あ\r\n"sv, SJ, false, LineEnd::CrLf, true);
    // Byte order marks.
    row("UTF-8 BOM", "\xEF\xBB\xBF" "a\r\n", "a\r\n", U8, true, LineEnd::CrLf, true);
    row("UTF-8 BOM alone", "\xEF\xBB\xBF", "", U8, true, LineEnd::CrLf, true);
    row("UTF-16LE BOM", "\xFF\xFE" "a\0\n\0\x42\x30\n\0"sv, "a\r\nあ\r\n", Encoding::Utf16LE, true, LineEnd::Lf,
        true);
    row("UTF-16BE BOM", "\xFE\xFF\0a\0\r\0\n\x30\x42\0\r\0\n"sv, "a\r\nあ\r\n", Encoding::Utf16BE, true,
        LineEnd::CrLf, true);
    row("UTF-16LE BOM alone", "\xFF\xFE", "", Encoding::Utf16LE, true, LineEnd::CrLf, true);
    row("UTF-16BE BOM alone", "\xFE\xFF", "", Encoding::Utf16BE, true, LineEnd::CrLf, true);
    row("UTF-16LE surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE\r\0"sv, "😀\r\n", Encoding::Utf16LE, true, LineEnd::Cr,
        true);
    // CP932: second bytes in the ASCII range (a byte-level reader would see '\' 'A' 'a' there).
    row("CP932 second byte backslash", "\x83\x5C\x95\x5C\x94\x5C\r\n", "ソ表能\r\n", SJ, false, LineEnd::CrLf, true);
    row("CP932 second byte letters", "\x82\x60\x83\x41\x8A\x41\x82\x81\r\n", "Ａア晦ａ\r\n", SJ, false,
        LineEnd::CrLf, true);
    row("CP932 LF file", "\x8A\xBF\x8E\x9A\n\x93\xFA\x96\x7B\n", "漢字\r\n日本\r\n", SJ, false, LineEnd::Lf, true);
    row("half-width katakana", "\xB1\xB2\xB3\xDF\xA1\r\n", "ｱｲｳﾟ｡\r\n", SJ, false, LineEnd::CrLf, true);
    // EUC-JP, with one-byte kana (0x8E) and JIS X 0212 (0x8F).
    row("EUC-JP", "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xEB\x8E\xB1\x8F\xB0\xA1\n", "日本語るｱ丂\r\n", Encoding::EucJp,
        false, LineEnd::Lf, true);
    // ISO-2022-JP, which is also plain ASCII and so must be looked for first.
    row("ISO-2022-JP", "\x1B$B$3$s$K$A$O\x1B(B\r\nabc\r\n", "こんにちは\r\nabc\r\n", Encoding::Iso2022Jp, false,
        LineEnd::CrLf, true);
    row("ISO-2022-JP with JIS Roman", "\x1B(J\\\n\x1B(B", "¥\r\n", Encoding::Iso2022Jp, false, LineEnd::Lf, true);
    // The bytes are looked at in blocks of 64 KB: an escape across two of them, and an 8-bit byte
    // far after the escapes, which rules ISO-2022-JP out.
    const std::string filler = std::string(65535 - 2, 'a') + "\r\n";
    const std::string across = filler + "\x1B$B$3\x1B(B\r\n";
    row("ISO-2022-JP, an escape across blocks", across, filler + "こ\r\n", Encoding::Iso2022Jp, false,
        LineEnd::CrLf, true);
    const std::string late = "\x1B$B$3\x1B(B\r\n" + filler + filler + "\x82\xA0\r\n";
    row("an 8-bit byte after escapes", late, "\x1B$B$3\x1B(B\r\n" + filler + filler + "あ\r\n", SJ, false,
        LineEnd::CrLf, true);
    // iconv returns to ASCII before the line end where ICU would not: a save would differ.
    row("JIS Roman the other way stays ASCII", "\x1B(J\\\x1B(B\n", "\x1B(J\\\x1B(B\r\n", U8, false, LineEnd::Lf,
        true);
    // ESC $ @ is read as ISO-2022-JP, but a save would write ESC $ B: kept as the ASCII it is.
    row("old JIS designation stays ASCII", "\x1B$@$\"\x1B(B\r\n", "\x1B$@$\"\x1B(B\r\n", U8, false, LineEnd::CrLf,
        true);
    row("UTF-8 text", "日本語 text\r\n", "日本語 text\r\n", U8, false, LineEnd::CrLf, true);
    // JIS X 0213. か゚ is one code for two code points; CP932 and EUC-JP lack it (82 F5, A4 F7).
    const auto SJ4 = Encoding::ShiftJis2004;
    const auto EJ4 = Encoding::EucJis2004;
    const auto IJ4 = Encoding::Iso2022Jp2004;
    row("Shift_JIS-2004 beyond CP932", "\x82\xF5\r\n", "か゚\r\n", SJ4, false, LineEnd::CrLf, true);
    row("EUC-JIS-2004 beyond EUC-JP", "\xA4\xF7\x8F\xA1\xA1\n", "か゚𠂉\r\n", EJ4, false, LineEnd::Lf, true);
    row("ISO-2022-JP-2004 plane 1", "\x1B$B4A;z\x1B$(Q$w\x1B(B\n", "漢字か゚\r\n", IJ4, false, LineEnd::Lf, true);
    row("ISO-2022-JP-2004 plane 2", "\x1B$(P!!\x1B(B\r\n", "𠂉\r\n", IJ4, false, LineEnd::CrLf, true);
    // CP932 reads Shift_JIS-2004's plane 2 (leads F0-F9) as user-defined characters: JIS X 0213
    // wins where the file is valid in it, CP932 keeps what only it can read (∵ in NEC row 13).
    row("user-defined in CP932, plane 2 in Shift_JIS-2004", "\x93\xFA\x96\x7B\xF0\x41\x88\x9F\r\n",
        "日本丂亜\r\n", SJ4, false, LineEnd::CrLf, true);
    row("user-defined character stays CP932", "\xF0\x40\x87\x9A\r\n", "\uE000∵\r\n", SJ, false, LineEnd::CrLf,
        true);
    // Valid in several: the first in the order wins.
    row("user-defined in CP932, valid in both JIS X 0213", "\xF4\xA7\r\n", "噓\r\n", EJ4, false,
        LineEnd::CrLf, true);
    row("user-defined in CP932, valid in EUC-JP too", "\xF0\xA1\r\n", "陝\r\n", EJ4, false, LineEnd::CrLf, true);
    row("neither CP932 nor EUC-JP, both JIS X 0213", "\xFC\xEF\r\n", "鄣\r\n", EJ4, false, LineEnd::CrLf, true);
    row("EUC-JIS-2004 that is also CP932", "\x8F\xA1\xA1\r\n", "升｡\r\n", SJ, false, LineEnd::CrLf, true);
    // EUC-JIS-2004 would read A1 C1 as 〜 U+301C.
    row("EUC-JP that is also EUC-JIS-2004", "\xC6\xFC\xA1\xC1\r\n", "日～\r\n", Encoding::EucJp, false,
        LineEnd::CrLf, true);
    // clang-format on
}

void TextCodecTest::decodes()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, text);
    QFETCH(Encoding, encoding);
    QFETCH(bool, bom);
    QFETCH(LineEnd, lineEnd);
    QFETCH(bool, exact);

    const DecodeResult r = document::decodeFile(view(file));
    QVERIFY(r.ok);
    QCOMPARE(qbytes(r.text), text);
    QCOMPARE(r.format.encoding, encoding);
    QCOMPARE(r.format.bom, bom);
    QCOMPARE(r.format.lineEnd, lineEnd);

    const document::EncodeResult back = document::encodeDocument(r.text, r.format);
    QVERIFY(back.ok());
    if (exact)
        QCOMPARE(qbytes(back.bytes), file);
    else
        QVERIFY(qbytes(back.bytes) != file);
    // Whatever was written reads back as the same text.
    QCOMPARE(qbytes(document::decodeFile(back.bytes).text), text);
}

void TextCodecTest::refusesWhatItCannotWriteBack_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("file");
    auto row = [](const char *name, std::string_view file) { QTest::newRow(name) << bytes(file); };
    row("binary", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\x01\0\xFF\xFE\xFD\x80\x08\x06"sv);
    row("bad byte inside CP932", "\x82\xA0\x82\xA2\x80\x82\xA4\r\n");
    row("0xFF inside CP932", "\x82\xA0\xFF\x82\xA2\r\n");
    row("CP932 lead byte at the end", "\x82\xA0\x82");
    row("CP932 lead with a bad second byte", "\x82\xA0\x81\x7F\r\n");
    row("bad byte inside UTF-8", "日本\xFF語\r\n");
    row("UTF-16LE of odd length", "\xFF\xFE" "a\0b"sv);
    row("UTF-16LE unpaired surrogate", "\xFF\xFE\x00\xD8" "a\0"sv);
    row("UTF-16BE unpaired low surrogate", "\xFE\xFF\xDC\x00\0a"sv);
    // ∵ in NEC row 13 and as IBM extension; neither is a JIS X 0213 code in Shift_JIS-2004.
    row("CP932 character in two byte forms", "\x87\x9A\xFA\x5B\r\n");
    // clang-format on
}

void TextCodecTest::refusesWhatItCannotWriteBack()
{
    QFETCH(QByteArray, file);
    const DecodeResult r = document::decodeFile(view(file));
    QVERIFY(!r.ok);
    QVERIFY(r.text.empty());
}

void TextCodecTest::roundTripsEveryEncodingAndLineEnd_data()
{
    // clang-format off
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<bool>("bom");
    QTest::addColumn<LineEnd>("lineEnd");
    QTest::addColumn<QByteArray>("text");

    // Starting with 日本語 keeps EUC-JP bytes from also reading as CP932.
    const std::string common = "日本語のテキスト abc\r\n\r\n\t二行目、～ＡＢＣ\0\x01\r\n"s;
    const struct {
        const char *name;
        Encoding e;
        bool bom;
        std::string extra;
    } encodings[] = {
        {"UTF-8", Encoding::Utf8, false, "ｱｲｳ😀é\r\n"},
        {"UTF-8 BOM", Encoding::Utf8, true, "ｱｲｳ😀é\r\n"},
        {"UTF-16LE", Encoding::Utf16LE, true, "ｱｲｳ😀é\r\n"},
        {"UTF-16BE", Encoding::Utf16BE, true, "ｱｲｳ😀é\r\n"},
        {"CP932", Encoding::Cp932, false, "ｱｲｳ纊∵Ⅰ\r\n"},
        {"EUC-JP", Encoding::EucJp, false, "ｱｲｳ丂\r\n"},
        {"ISO-2022-JP", Encoding::Iso2022Jp, false, "¥漢字\r\n"},
        // か゚ keeps them from reading as CP932, EUC-JP or ISO-2022-JP.
        {"Shift_JIS-2004", Encoding::ShiftJis2004, false, "か゚ｱ𠮟丂\\~\r\n"},
        {"EUC-JIS-2004", Encoding::EucJis2004, false, "か゚ｱ𠮟丂\r\n"},
        {"ISO-2022-JP-2004", Encoding::Iso2022Jp2004, false, "か゚𠮟丂\r\n"},
    };
    const struct {
        const char *name;
        LineEnd le;
    } lineEnds[] = {{"CR LF", LineEnd::CrLf}, {"LF", LineEnd::Lf}, {"CR", LineEnd::Cr}};
    for (const auto &e : encodings) {
        for (const auto &l : lineEnds) {
            QTest::addRow("%s, %s", e.name, l.name) << e.e << e.bom << l.le << bytes(common + e.extra);
        }
    }
    // clang-format on
}

void TextCodecTest::roundTripsEveryEncodingAndLineEnd()
{
    QFETCH(Encoding, encoding);
    QFETCH(bool, bom);
    QFETCH(LineEnd, lineEnd);
    QFETCH(QByteArray, text);

    const document::EncodeResult written = document::encodeDocument(view(text), formatOf(encoding, lineEnd, bom));
    QVERIFY(written.ok());
    // Written ends that the file's style does not use would show here.
    const QByteArray file = qbytes(written.bytes);
    if (lineEnd != LineEnd::CrLf && encoding != Encoding::Utf16LE && encoding != Encoding::Utf16BE)
        QVERIFY(!file.contains("\r\n"));

    const DecodeResult r = document::decodeFile(written.bytes);
    QVERIFY(r.ok);
    QCOMPARE(r.format.encoding, encoding);
    QCOMPARE(r.format.bom, bom);
    QCOMPARE(r.format.lineEnd, lineEnd);
    QCOMPARE(qbytes(r.text), text);
    const document::EncodeResult again = document::encodeDocument(r.text, r.format);
    QVERIFY(again.ok());
    QCOMPARE(qbytes(again.bytes), file);
}

void TextCodecTest::writesLineEndsOfTheFile_data()
{
    // clang-format off
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<LineEnd>("lineEnd");
    QTest::addColumn<QByteArray>("written");

    // The document's CR LFs take the file's style; lone CR and LF stay; nothing is added.
    for (Encoding e : {Encoding::Utf8, Encoding::Cp932, Encoding::EucJp, Encoding::ShiftJis2004, Encoding::EucJis2004,
                       Encoding::Iso2022Jp2004}) {
        const char *name = document::encodingName(e);
        QTest::addRow("%s CR LF", name) << e << LineEnd::CrLf << QByteArray("a\rb\nc\r\nd");
        QTest::addRow("%s LF", name) << e << LineEnd::Lf << QByteArray("a\rb\nc\nd");
        QTest::addRow("%s CR", name) << e << LineEnd::Cr << QByteArray("a\rb\nc\rd");
    }
    QTest::newRow("UTF-16LE LF") << Encoding::Utf16LE << LineEnd::Lf << bytes("a\0\r\0b\0\n\0c\0\n\0d\0"sv);
    // clang-format on
}

void TextCodecTest::writesLineEndsOfTheFile()
{
    QFETCH(Encoding, encoding);
    QFETCH(LineEnd, lineEnd);
    QFETCH(QByteArray, written);
    const document::EncodeResult r = document::encodeDocument("a\rb\nc\r\nd", formatOf(encoding, lineEnd));
    QVERIFY(r.ok());
    QCOMPARE(qbytes(r.bytes), written);
}

void TextCodecTest::keepsTheByteFormOfEachCp932Character_data()
{
    // clang-format off
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("character");
    QTest::addColumn<int>("forms");
    QTest::addColumn<int>("preferred");
    // NEC row 13 (0x87..), NEC-selected IBM extensions (0xED/0xEE..), IBM extensions (0xFA..).
    QTest::newRow("Ⅰ NEC row 13") << 0x8754 << QByteArray("Ⅰ") << 2 << 0x8754;
    QTest::newRow("Ⅰ IBM") << 0xFA4A << QByteArray("Ⅰ") << 2 << 0x8754;
    QTest::newRow("纊 NEC-selected IBM") << 0xED40 << QByteArray("纊") << 2 << 0xFA5C;
    QTest::newRow("纊 IBM") << 0xFA5C << QByteArray("纊") << 2 << 0xFA5C;
    QTest::newRow("￢ JIS") << 0x81CA << QByteArray("￢") << 3 << 0x81CA;
    QTest::newRow("￢ NEC-selected IBM") << 0xEEF9 << QByteArray("￢") << 3 << 0x81CA;
    QTest::newRow("￢ IBM") << 0xFA54 << QByteArray("￢") << 3 << 0x81CA;
    QTest::newRow("∵ JIS") << 0x81E6 << QByteArray("∵") << 3 << 0x81E6;
    QTest::newRow("∵ NEC row 13") << 0x879A << QByteArray("∵") << 3 << 0x81E6;
    QTest::newRow("∵ IBM") << 0xFA5B << QByteArray("∵") << 3 << 0x81E6;
    QTest::newRow("≒ NEC row 13") << 0x8790 << QByteArray("≒") << 2 << 0x81E0;
    // clang-format on
}

void TextCodecTest::keepsTheByteFormOfEachCp932Character()
{
    QFETCH(int, code);
    QFETCH(QByteArray, character);
    QFETCH(int, forms);
    QFETCH(int, preferred);
    const QString ch = QString::fromUtf8(character);
    const char32_t cp = ch.toUcs4().at(0);
    QCOMPARE(document::cp932::formCount(cp), forms);
    QCOMPARE(int(document::cp932::preferredCode(cp)), preferred);

    const char pair[2] = {char(code >> 8), char(code & 0xFF)};
    const std::string file = "x"s + std::string(pair, 2) + "\x82\xA0\r\n";
    const DecodeResult r = document::decodeFile(file);
    QVERIFY(r.ok);
    QCOMPARE(r.format.encoding, Encoding::Cp932);
    QCOMPARE(qbytes(r.text), "x" + character + "あ\r\n");
    QCOMPARE(int(r.format.cp932Forms.at(cp)), code);
    QCOMPARE(qbytes(document::encodeDocument(r.text, r.format).bytes), bytes(file));

    // The same character typed anew takes the file's form; in a document of its own, the preferred one.
    const std::string typed = r.text + character.toStdString();
    QCOMPARE(qbytes(document::encodeDocument(typed, r.format).bytes), bytes(file + std::string(pair, 2)));
    const std::string fresh = document::encodeDocument(character.toStdString(), formatOf(Encoding::Cp932)).bytes;
    QCOMPARE(qbytes(fresh), QByteArray(1, char(preferred >> 8)) + char(preferred & 0xFF));
}

void TextCodecTest::piecesAddUpToTheWhole()
{
    const std::string text = "一行目 line\r\nｶﾀｶﾅ ∵ Ⅰ\r\n\r\nlast line without break";
    const std::string bad = text + "\r\nthen 😀 and more\r\n";
    // Switches sets within lines and at their ends, in all three designations of ISO-2022-JP-2004.
    const std::string jis = "漢字か゚ 𠂉\r\nか゚\r\n𠂉字\r\n\r\nabc 漢\r\n";
    for (Encoding e : {Encoding::Utf8, Encoding::Utf16LE, Encoding::Utf16BE, Encoding::Cp932, Encoding::EucJp,
                       Encoding::Iso2022Jp, Encoding::ShiftJis2004, Encoding::EucJis2004, Encoding::Iso2022Jp2004}) {
        for (bool bom : {false, true}) {
            for (auto lineEnd : {document::LineEnd::CrLf, document::LineEnd::Lf, document::LineEnd::Cr}) {
                FileFormat f = formatOf(e);
                f.bom = bom && (e == Encoding::Utf8 || e == Encoding::Utf16LE || e == Encoding::Utf16BE);
                f.lineEnd = lineEnd;
                const std::string name = std::string(document::encodingName(e)) + (f.bom ? " BOM" : "");
                for (std::size_t piece : {std::size_t(1), std::size_t(5), std::size_t(1000)}) {
                    for (const std::string &t : {text, bad, jis}) {
                        std::string joined;
                        const auto put = [&](std::string_view p) {
                            joined.append(p);
                            return 0;
                        };
                        document::EncodeResult failed;
                        const int err = document::encodeInPieces(t, f, piece, put, &failed);
                        const document::EncodeResult whole = document::encodeDocument(t, f);
                        if (whole.ok()) {
                            QVERIFY2(err == 0, name.c_str());
                            QVERIFY2(qbytes(joined) == qbytes(whole.bytes), name.c_str());
                        } else {
                            // A character the encoding lacks: the same failure as for the whole text.
                            QVERIFY2(err == EILSEQ, name.c_str());
                            QCOMPARE(failed.byteOffset, whole.byteOffset);
                            QCOMPARE(failed.charOffset, whole.charOffset);
                            QCOMPARE(uint32_t(failed.character), uint32_t(whole.character));
                        }
                    }
                }
            }
        }
    }
    // What put refuses stops the pieces and comes back as it is.
    QCOMPARE(document::encodeInPieces(
                 text, formatOf(Encoding::Cp932), 1, [](std::string_view) { return ENOSPC; }, nullptr),
             ENOSPC);
}

void TextCodecTest::validInParts_data()
{
    // Bytes put over a long valid text at an offset from the start of its second part; a part's
    // nominal start falls inside a character or inside a fault.
    QTest::addColumn<int>("offset");  // from the second part's start, or with fromEnd from the end
    QTest::addColumn<bool>("fromEnd");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    // clang-format off
    QTest::newRow("no change") << 0 << false << QByteArray() << true;
    QTest::newRow("3-byte character across the start, 1 byte before") << -1 << false << QByteArray("\xe6\x97\xa5") << true;
    QTest::newRow("3-byte character across the start, 2 bytes before") << -2 << false << QByteArray("\xe6\x97\xa5") << true;
    QTest::newRow("4-byte character across the start, 3 bytes before") << -3 << false << QByteArray("\xf0\x9f\x98\x80") << true;
    QTest::newRow("4-byte character across the start, 1 byte before") << -1 << false << QByteArray("\xf0\x9f\x98\x80") << true;
    QTest::newRow("a lone continuation byte at the start") << 0 << false << QByteArray("\x97") << false;
    QTest::newRow("four continuation bytes from the start") << 0 << false << QByteArray("\x97\x97\x97\x97") << false;
    QTest::newRow("a lead byte cut short by the start") << -1 << false << QByteArray("\xe6" "a") << false;
    QTest::newRow("a 4-byte lead before three continuations and one more") << -1 << false << QByteArray("\xf0\x9f\x98\x80\x80") << false;
    QTest::newRow("a surrogate across the start") << -1 << false << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("an overlong form across the start") << -1 << false << QByteArray("\xe0\x80\xaf") << false;
    QTest::newRow("0xff in the last part's last byte") << -3 << true << QByteArray("ab\xff") << false;
    // clang-format on
}

// A long text is checked in parts on several cores: the answer is the whole text's, wherever a
// part's start falls.
void TextCodecTest::validInParts()
{
    QFETCH(int, offset);
    QFETCH(bool, fromEnd);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    constexpr qsizetype Part = qsizetype(document::utf8::kValidPart);
    // Three parts of ASCII lines: the characters and faults are the only non-ASCII bytes.
    QByteArray text = QByteArray("plain ascii line\r\n").repeated(3 * Part / 18 + 1).left(3 * Part);
    const qsizetype at = fromEnd ? text.size() + offset : Part + offset;
    text.replace(at, bytes.size(), bytes);
    QCOMPARE(text.size(), 3 * Part);
    QCOMPARE(document::utf8::isValid(std::string_view(text.constData(), size_t(text.size()))), valid);
    // The same bytes in a text too short to be split.
    const QByteArray shortText = text.mid(Part - 16, 64);
    QCOMPARE(document::utf8::isValid(std::string_view(shortText.constData(), size_t(shortText.size()))),
             fromEnd || valid);
}

void TextCodecTest::writesAsItIs_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("bom");
    QTest::addColumn<int>("lineEnd");
    QTest::addColumn<bool>("asItIs");
    const int utf8 = int(Encoding::Utf8), crlf = int(document::LineEnd::CrLf);
    QTest::newRow("UTF-8, CR LF") << QByteArray("日本語 text\r\nline two with more than eight bytes\r\n") << utf8 << false << crlf << true;
    QTest::newRow("empty") << QByteArray() << utf8 << false << crlf << true;
    QTest::newRow("NUL bytes") << QByteArray("a\0b\r\n", 5) << utf8 << false << crlf << true;
    QTest::newRow("with a BOM") << QByteArray("a\r\n") << utf8 << true << crlf << false;
    QTest::newRow("LF file") << QByteArray("a\r\n") << utf8 << false << int(document::LineEnd::Lf) << false;
    QTest::newRow("CP932 file") << QByteArray("a\r\n") << int(Encoding::Cp932) << false << crlf << false;
    QTest::newRow("invalid UTF-8 after ASCII") << QByteArray("abcdefghij\xff\r\n") << utf8 << false << crlf << false;
    QTest::newRow("a surrogate") << QByteArray("\xed\xa0\x80") << utf8 << false << crlf << false;
    QTest::newRow("cut short at the end") << QByteArray("abc\xe3\x81") << utf8 << false << crlf << false;
    // clang-format on
}

void TextCodecTest::writesAsItIs()
{
    QFETCH(QByteArray, text);
    QFETCH(int, encoding);
    QFETCH(bool, bom);
    QFETCH(int, lineEnd);
    QFETCH(bool, asItIs);
    FileFormat f = formatOf(Encoding(encoding));
    f.bom = bom;
    f.lineEnd = document::LineEnd(lineEnd);
    const std::string_view view(text.constData(), size_t(text.size()));
    QCOMPARE(document::writesAsItIs(view, f), asItIs);
    // Whenever the shortcut is taken, the full encoder agrees byte for byte.
    if (asItIs) {
        const document::EncodeResult r = document::encodeDocument(view, f);
        QVERIFY(r.ok());
        QCOMPARE(qbytes(r.bytes), text);
    }
}

void TextCodecTest::mixedCp932Forms()
{
    // ∵ as NEC row 13 and as IBM extension, then ￢ once: one remembered form cannot write
    // both ∵ back, the order of forms can.
    const std::string file = "\x87\x9A\xFA\x5B\x81\xCA\r\n";
    QVERIFY(!document::decodeFile(file).ok);

    DecodeOptions accept;
    accept.acceptMixedCp932Forms = true;
    const DecodeResult r = document::decodeFile(file, accept);
    QVERIFY(r.ok);
    QVERIFY(r.cp932FormsMixed);
    QCOMPARE(qbytes(r.text), QByteArray("∵∵￢\r\n"));
    QCOMPARE(int(r.format.cp932Forms.at(U'∵')), 0x879A);
    QCOMPARE(int(r.format.cp932Forms.at(U'￢')), 0x81CA);
    QCOMPARE(r.format.cp932FormOrder.at(U'∵'), (std::vector<std::uint16_t>{0x879A, 0xFA5B}));
    QCOMPARE(qbytes(document::encodeDocument(r.text, r.format).bytes), QByteArray::fromStdString(file));
    // Once the count of ∵ changes, every ∵ takes the form met first.
    QCOMPARE(qbytes(document::encodeDocument("∵∵∵\r\n", r.format).bytes), QByteArray("\x87\x9A\x87\x9A\x87\x9A\r\n"));

    // Ⅰ in NEC row 13 and as IBM extension is also Shift_JIS-2004 (Ⅰ and a plane 2 kanji): read
    // as that unless mixed forms are accepted, as Open accepts them.
    const std::string both = "\x87\x54\xFA\x4A\r\n";
    QCOMPARE(document::decodeFile(both).format.encoding, Encoding::ShiftJis2004);
    const DecodeResult asCp932 = document::decodeFile(both, accept);
    QCOMPARE(asCp932.format.encoding, Encoding::Cp932);
    QCOMPARE(qbytes(asCp932.text), QByteArray("ⅠⅠ\r\n"));

    // A file with one form per character is not flagged.
    const DecodeResult single = document::decodeFile("\x87\x9A\x87\x9A\r\n", accept);
    QVERIFY(single.ok);
    QVERIFY(!single.cp932FormsMixed);

    // A remembered form that is not one of the character's is ignored, not written.
    FileFormat bogus = formatOf(Encoding::Cp932);
    bogus.cp932Forms[U'∵'] = 0x82A0;
    QCOMPARE(qbytes(document::encodeDocument("∵", bogus).bytes), QByteArray("\x81\xE6"));
}

void TextCodecTest::failsAtTheFirstCharacterTheEncodingLacks_data()
{
    // clang-format off
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<LineEnd>("lineEnd");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<EncodeStatus>("status");
    QTest::addColumn<int>("byteOffset");
    QTest::addColumn<int>("charOffset");
    QTest::addColumn<int>("charBytes");
    QTest::addColumn<uint>("character");

    const auto Un = EncodeStatus::Unrepresentable;
    const auto Bad = EncodeStatus::InvalidUtf8;
    QTest::newRow("emoji in CP932") << Encoding::Cp932 << LineEnd::CrLf << QByteArray("ab\r\n日本😀x😀")
                                    << Un << 10 << 6 << 4 << 0x1F600u;
    QTest::newRow("é in CP932, LF file") << Encoding::Cp932 << LineEnd::Lf << QByteArray("a\r\nbé") << Un << 4 << 4
                                         << 2 << 0xE9u;
    QTest::newRow("yen sign in EUC-JP") << Encoding::EucJp << LineEnd::CrLf << QByteArray("漢¥") << Un << 3 << 1 << 2
                                        << 0xA5u;
    QTest::newRow("half-width kana in ISO-2022-JP")
        << Encoding::Iso2022Jp << LineEnd::CrLf << QByteArray("あ\r\nｱ") << Un << 5 << 3 << 3 << 0xFF71u;
    QTest::newRow("emoji in ISO-2022-JP, CR file")
        << Encoding::Iso2022Jp << LineEnd::Cr << QByteArray("a\r\n\r\nb😀") << Un << 6 << 6 << 4 << 0x1F600u;
    QTest::newRow("half-width kana in ISO-2022-JP-2004")
        << Encoding::Iso2022Jp2004 << LineEnd::Lf << QByteArray("か゚\r\nｱ") << Un << 8 << 4 << 3 << 0xFF71u;
    QTest::newRow("emoji in Shift_JIS-2004") << Encoding::ShiftJis2004 << LineEnd::CrLf << QByteArray("𠂉😀") << Un
                                             << 4 << 1 << 4 << 0x1F600u;
    for (Encoding e : {Encoding::Utf8, Encoding::Utf16LE, Encoding::Cp932, Encoding::EucJp, Encoding::Iso2022Jp,
                       Encoding::ShiftJis2004, Encoding::EucJis2004, Encoding::Iso2022Jp2004}) {
        const char *name = document::encodingName(e);
        QTest::addRow("%s: bad byte", name) << e << LineEnd::Lf << QByteArray("あ\r\nb\xFF" "c") << Bad << 6 << 4 << 1
                                            << 0u;
        QTest::addRow("%s: cut sequence at the end", name) << e << LineEnd::CrLf << QByteArray("ab\xE3\x81") << Bad
                                                           << 2 << 2 << 1 << 0u;
        QTest::addRow("%s: encoded surrogate", name) << e << LineEnd::CrLf << QByteArray("a\xED\xA0\x80") << Bad
                                                     << 1 << 1 << 1 << 0u;
        QTest::addRow("%s: overlong slash", name) << e << LineEnd::CrLf << QByteArray("\xC0\xAF") << Bad << 0 << 0
                                                  << 1 << 0u;
    }
    // ICU drops a default-ignorable character that it cannot write without raising an error.
    QTest::newRow("U+2068 in EUC-JP") << Encoding::EucJp << LineEnd::CrLf << QByteArray("a\u2068b") << Un << 1 << 1
                                      << 3 << 0x2068u;
    QTest::newRow("U+200B in ISO-2022-JP") << Encoding::Iso2022Jp << LineEnd::CrLf << QByteArray("漢\u200B") << Un
                                           << 3 << 1 << 3 << 0x200Bu;
    QTest::newRow("U+2068 in CP932") << Encoding::Cp932 << LineEnd::CrLf << QByteArray("\u2068") << Un << 0 << 0 << 3
                                     << 0x2068u;
    // The first offender wins, whichever kind it is.
    QTest::newRow("emoji before bad byte") << Encoding::Cp932 << LineEnd::CrLf << QByteArray("a😀\xFF") << Un << 1 << 1
                                           << 4 << 0x1F600u;
    QTest::newRow("bad byte before é in EUC-JP") << Encoding::EucJp << LineEnd::CrLf << QByteArray("a\xFFé") << Bad
                                                 << 1 << 1 << 1 << 0u;
    // clang-format on
}

void TextCodecTest::failsAtTheFirstCharacterTheEncodingLacks()
{
    QFETCH(Encoding, encoding);
    QFETCH(LineEnd, lineEnd);
    QFETCH(QByteArray, text);
    QFETCH(EncodeStatus, status);
    QFETCH(int, byteOffset);
    QFETCH(int, charOffset);
    QFETCH(int, charBytes);
    QFETCH(uint, character);
    const document::EncodeResult r = document::encodeDocument(view(text), formatOf(encoding, lineEnd));
    QCOMPARE(r.status, status);
    QVERIFY(r.bytes.empty());
    QCOMPARE(int(r.byteOffset), byteOffset);
    QCOMPARE(int(r.charOffset), charOffset);
    QCOMPARE(int(r.charBytes), charBytes);
    QCOMPARE(uint(r.character), character);
}

void TextCodecTest::writesJisCodePointsAsTheirCp932Bytes_data()
{
    // clang-format off
    QTest::addColumn<uint>("jis");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("readBack");  // what CP932's table reads from those bytes
    QTest::newRow("WAVE DASH") << 0x301Cu << 0x8160 << QByteArray("～");
    QTest::newRow("DOUBLE VERTICAL LINE") << 0x2016u << 0x8161 << QByteArray("∥");
    QTest::newRow("MINUS SIGN") << 0x2212u << 0x817C << QByteArray("－");
    QTest::newRow("CENT SIGN") << 0x00A2u << 0x8191 << QByteArray("￠");
    QTest::newRow("POUND SIGN") << 0x00A3u << 0x8192 << QByteArray("￡");
    QTest::newRow("NOT SIGN") << 0x00ACu << 0x81CA << QByteArray("￢");
    QTest::newRow("EM DASH") << 0x2014u << 0x815C << QByteArray("―");
    // clang-format on
}

void TextCodecTest::writesJisCodePointsAsTheirCp932Bytes()
{
    QFETCH(uint, jis);
    QFETCH(int, code);
    QFETCH(QByteArray, readBack);
    const char32_t cp = jis;
    const std::string text = QString::fromUcs4(&cp, 1).toStdString();
    const QByteArray expected = QByteArray(1, char(code >> 8)) + char(code & 0xFF);

    // ICU's CP932 table has no round-trip mapping for them; that is why the codec adds one.
    Converter icu = strictIcu("windows-31j");
    QVERIFY(icu);
    std::string viaIcu;
    QVERIFY(!icuEncode(icu.get(), QString::fromUcs4(&cp, 1).toStdU16String(), viaIcu));

    QCOMPARE(qbytes(document::encodeDocument(text, formatOf(Encoding::Cp932)).bytes), expected);
    QCOMPARE(qbytes(document::decodeFile(view(expected)).text), readBack + "\r\n");

    // EUC-JP and ISO-2022-JP lack them just as well and take the same JIS bytes.
    std::string euc, iso;
    const std::u16string other = QString::fromUtf8(readBack).toStdU16String();
    QVERIFY(icuEncode(strictIcu("EUC-JP").get(), other, euc));
    QVERIFY(icuEncode(strictIcu("ISO-2022-JP").get(), other, iso));
    QCOMPARE(qbytes(document::encodeDocument(text, formatOf(Encoding::EucJp)).bytes), qbytes(euc));
    QCOMPARE(qbytes(document::encodeDocument(text, formatOf(Encoding::Iso2022Jp)).bytes), qbytes(iso));
}

void TextCodecTest::longTexts_data()
{
    // clang-format off
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<bool>("bom");
    QTest::addColumn<QString>("icuName");
    QTest::addColumn<LineEnd>("lineEnd");
    QTest::newRow("UTF-8, LF") << Encoding::Utf8 << false << "UTF-8" << LineEnd::Lf;
    QTest::newRow("UTF-8 BOM, CR LF") << Encoding::Utf8 << true << "UTF-8" << LineEnd::CrLf;
    QTest::newRow("UTF-16LE, LF") << Encoding::Utf16LE << true << "UTF-16LE" << LineEnd::Lf;
    QTest::newRow("UTF-16BE, CR") << Encoding::Utf16BE << true << "UTF-16BE" << LineEnd::Cr;
    QTest::newRow("CP932, LF") << Encoding::Cp932 << false << "windows-31j" << LineEnd::Lf;
    QTest::newRow("CP932, CR LF") << Encoding::Cp932 << false << "windows-31j" << LineEnd::CrLf;
    QTest::newRow("EUC-JP, LF") << Encoding::EucJp << false << "EUC-JP" << LineEnd::Lf;
    QTest::newRow("ISO-2022-JP, CR") << Encoding::Iso2022Jp << false << "ISO-2022-JP" << LineEnd::Cr;
    // clang-format on
}

void TextCodecTest::longTexts()
{
    // Far more than one output block or conversion step, characters that switch sets often,
    // and a character the encoding lacks near the end whose offset must survive the steps and
    // the changed line ends. One ICU call over the whole text is the reference.
    QFETCH(Encoding, encoding);
    QFETCH(bool, bom);
    QFETCH(QString, icuName);
    QFETCH(LineEnd, lineEnd);
    const bool unicode = encoding == Encoding::Utf8 || encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE;
    std::mt19937 rng(7);
    // Long pieces of either kind keep the plain-run copy and the per-character loop each busy for
    // many bytes in a row, so that both meet the end of an output block.
    std::vector<std::string> pieces = {"a",
                                       "漢",
                                       "かな",
                                       " ",
                                       "\r\n",
                                       "\r\n",
                                       "字",
                                       "Z9 ",
                                       "丈",
                                       "ソ表",
                                       "\t",
                                       "長い文章が続くところでは一文字ずつ読む部分も長くなるのでここで試します。",
                                       "The quick brown fox jumps over the lazy dog 0123456789 "};
    if (encoding != Encoding::Iso2022Jp)
        pieces.push_back("ｱｲ");
    if (unicode)
        pieces.push_back("😀é");
    std::string text;
    while (text.size() < 400000)
        text += pieces[rng() % pieces.size()];
    text += "\r\n";

    const FileFormat format = formatOf(encoding, lineEnd, bom);
    const document::EncodeResult written = document::encodeDocument(text, format);
    QVERIFY(written.ok());
    QString styled = QString::fromStdString(text);
    styled.replace(QStringLiteral("\r\n"), lineEnd == LineEnd::Lf   ? QStringLiteral("\n")
                                           : lineEnd == LineEnd::Cr ? QStringLiteral("\r")
                                                                    : QStringLiteral("\r\n"));
    std::string whole;
    QVERIFY(icuEncode(strictIcu(icuName.toLatin1().constData()).get(), styled.toStdU16String(), whole));
    if (bom)
        whole.insert(0, encoding == Encoding::Utf8      ? "\xEF\xBB\xBF"
                        : encoding == Encoding::Utf16LE ? "\xFF\xFE"
                                                        : "\xFE\xFF");
    QVERIFY(written.bytes == whole);

    const DecodeResult r = document::decodeFile(written.bytes);
    QVERIFY(r.ok);
    QCOMPARE(r.format.encoding, encoding);
    QCOMPARE(r.format.lineEnd, lineEnd);
    QVERIFY(r.text == text);

    if (!unicode) {
        const std::string withBad = text + "ab\xE2\x82\xAC";  // € is in none of them
        const document::EncodeResult bad = document::encodeDocument(withBad, format);
        QCOMPARE(bad.status, EncodeStatus::Unrepresentable);
        QCOMPARE(bad.byteOffset, text.size() + 2);
        QCOMPARE(bad.character, U'€');
    }
}

void TextCodecTest::defaultFormatFollowsTheLocale()
{
    const FileFormat f;
    QCOMPARE(f.encoding, document::localeEncoding());
    QVERIFY(!f.bom);
    QCOMPARE(f.lineEnd, LineEnd::CrLf);
    QVERIFY(f.cp932Forms.empty());

    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    for (const char *locale : {"C.UTF-8", "C"}) {
        if (std::setlocale(LC_CTYPE, locale))
            QCOMPARE(FileFormat().encoding, Encoding::Utf8);
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    // A document that never came from a file is written as it is, in CR LF lines.
    if (document::localeEncoding() == Encoding::Utf8)
        QCOMPARE(qbytes(document::encodeDocument("一\r\n二\r\n", FileFormat()).bytes), QByteArray("一\r\n二\r\n"));
}

void TextCodecTest::cp932TablesAgreeWithIcu()
{
    QVERIFY(document::cp932::available());
    Converter icu = strictIcu("windows-31j");
    QVERIFY(icu);
    auto fastDecode = [](const std::string &in, std::string &out, document::cp932::FormMap &forms, bool &mixed) {
        out.clear();
        document::Breaks breaks;
        return document::cp932::decode(in, out, breaks, forms, true, &mixed) == document::cp932::DecodeStatus::Ok;
    };

    // Every one- and two-byte sequence: accepted exactly where ICU accepts it, as the same
    // character. CR and LF are left out: line ends are not ICU's business.
    int characters = 0;
    for (unsigned first = 0; first < 0x100; ++first) {
        for (unsigned second = 0; second <= (first < 0x80 ? 0u : 0xFFu); ++second) {
            std::string in(1, char(first));
            if (first >= 0x80)
                in += char(second);
            std::replace_if(
                in.begin(), in.end(), [](char c) { return c == '\r' || c == '\n'; }, 'x');
            std::string expected, got;
            document::cp932::FormMap forms;
            bool mixed;
            const bool icuOk = icuDecode(icu.get(), in, expected);
            QVERIFY2(fastDecode(in, got, forms, mixed) == icuOk, qPrintable(QByteArray::fromStdString(in).toHex()));
            QVERIFY2(!icuOk || got == fromIcuControls(expected), qPrintable(QByteArray::fromStdString(in).toHex()));
            characters += icuOk;
        }
    }
    QVERIFY2(characters > 9000, qPrintable(QString::number(characters)));

    // Every BMP character: written exactly where ICU writes something that reads back as it, in
    // ICU's bytes. (ICU's STOP callback lets default-ignorable characters such as U+2068 vanish
    // without an error: nothing written counts as not writable.) The seven JIS code points are
    // the codec's own addition.
    for (char32_t u = 0x80; u < 0x10000; ++u) {
        if ((u >= 0xD800 && u <= 0xDFFF) || document::cp932::jisCounterpart(u))
            continue;
        const std::u16string one(1, char16_t(u));
        std::string icuBytes, back, mine;
        const bool icuOk = icuEncode(icu.get(), one, icuBytes) && !icuBytes.empty()
                           && icuDecode(icu.get(), icuBytes, back) && back == toUtf8(one);
        document::EncodeStop stop;
        const bool ok = document::cp932::encode(toUtf8(one), LineEnd::CrLf, {}, mine, stop);
        QVERIFY2(ok == icuOk, qPrintable(QString::number(uint(u), 16)));
        QVERIFY2(!ok || mine == icuBytes, qPrintable(QString::number(uint(u), 16)));
    }

    // Random CP932-like byte strings, for the way the loops step from one character to the
    // next: where ICU decodes cleanly the fast decoder gives the same text, and where ICU
    // reports an error it fails too.
    std::mt19937 rng(20240601);
    auto pick = [&](unsigned lo, unsigned hi) { return static_cast<char>(lo + rng() % (hi - lo + 1)); };
    int clean = 0;
    int refused = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string in;
        const int chars = 1 + static_cast<int>(rng() % 8);
        for (int c = 0; c < chars; ++c) {
            switch (rng() % 4) {
            case 0: in += pick(0x00, 0x7F); break;
            case 1: in += pick(0xA0, 0xE0); break;  // kana, with a neighbour on each side
            default:
                in += rng() % 3 ? pick(0x81, 0x9F) : pick(0xE0, 0xFF);
                in += rng() % 8 ? pick(0x40, 0xFC) : pick(0x00, 0xFF);
                break;
            }
        }
        std::replace_if(
            in.begin(), in.end(), [](char c) { return c == '\r' || c == '\n'; }, 'x');
        std::string expected;
        const bool icuOk = icuDecode(icu.get(), in, expected);
        expected = fromIcuControls(expected);
        std::string got;
        document::cp932::FormMap forms;
        bool mixed = false;
        const bool ok = fastDecode(in, got, forms, mixed);
        QVERIFY2(ok == icuOk, qPrintable(QByteArray::fromStdString(in).toHex(' ')));
        if (!ok) {
            ++refused;
            continue;
        }
        ++clean;
        QVERIFY2(got == expected, qPrintable(QByteArray::fromStdString(in).toHex(' ')));
        // Written back without remembered forms: exactly ICU's choice of form.
        std::string icuBytes;
        QVERIFY(icuEncode(icu.get(), toUtf16(toIcuControls(got)), icuBytes));
        std::string mine;
        document::EncodeStop stop;
        QVERIFY(document::cp932::encode(got, LineEnd::CrLf, {}, mine, stop));
        QVERIFY2(mine == icuBytes, qPrintable(QByteArray::fromStdString(in).toHex(' ')));
        // With the forms it remembered: the very bytes read, unless a character came in two.
        mine.clear();
        QVERIFY(document::cp932::encode(got, LineEnd::CrLf, forms, mine, stop));
        QVERIFY2(mixed || mine == in, qPrintable(QByteArray::fromStdString(in).toHex(' ')));
    }
    QVERIFY2(clean > 5000 && refused > 2000, qPrintable(QString("%1 clean, %2 refused").arg(clean).arg(refused)));

    // Random strings of characters from the ranges CP932 covers in part: the encoder fails
    // exactly at the first one that ICU cannot write, and otherwise writes ICU's bytes.
    const std::pair<char16_t, char16_t> ranges[] = {{0x00A0, 0x0500}, {0x2000, 0x2700}, {0x3000, 0x30FF},
                                                    {0x4E00, 0x9FFF}, {0xE000, 0xE800}, {0xF900, 0xFFFF}};
    for (int i = 0; i < 20000; ++i) {
        std::u16string s;
        const int chars = 1 + static_cast<int>(rng() % 6);
        for (int c = 0; c < chars; ++c) {
            const auto &r = ranges[rng() % std::size(ranges)];
            char16_t u = static_cast<char16_t>(r.first + rng() % (r.second - r.first + 1));
            if (document::cp932::jisCounterpart(u) || (u >= 0xD800 && u <= 0xDFFF))
                u = u'x';
            s += u;
        }
        std::size_t firstBad = std::u16string::npos;
        for (std::size_t k = 0; k < s.size() && firstBad == std::u16string::npos; ++k) {
            std::string one;
            if (!icuEncode(icu.get(), s.substr(k, 1), one) || one.empty())
                firstBad = k;
        }
        const std::string text = toUtf8(s);
        std::string mine;
        document::EncodeStop stop;
        const bool ok = document::cp932::encode(text, LineEnd::CrLf, {}, mine, stop);
        if (firstBad == std::u16string::npos) {
            std::string icuBytes;
            QVERIFY(icuEncode(icu.get(), s, icuBytes));
            QVERIFY(ok);
            QVERIFY(mine == icuBytes);
        } else {
            QVERIFY(!ok);
            QCOMPARE(stop.byteOffset, toUtf8(s.substr(0, firstBad)).size());
            QCOMPARE(uint(stop.ch), uint(s[firstBad]));
        }
    }
}

void TextCodecTest::pythonCjkSamples_data()
{
    // clang-format off
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expect");  // 0: matches its UTF-8 twin, 1: refused, 2: refused or written back unchanged
    QTest::addColumn<Encoding>("encoding");
    QTest::newRow("shift_jis") << "shift_jis" << 0 << Encoding::Cp932;
    QTest::newRow("euc_jp") << "euc_jp" << 0 << Encoding::EucJp;
    QTest::newRow("iso2022_jp") << "iso2022_jp" << 0 << Encoding::Iso2022Jp;
    // JIS X 0213 is beyond CP932 and EUC-JP: reading it as either would change characters.
    QTest::newRow("shift_jisx0213") << "shift_jisx0213" << 0 << Encoding::ShiftJis2004;
    QTest::newRow("euc_jisx0213") << "euc_jisx0213" << 0 << Encoding::EucJis2004;
    for (const char *other : {"big5", "gbk", "gb18030", "cp949", "johab"})
        QTest::newRow(other) << QString::fromLatin1(other) << 1 << Encoding::Utf8;
    // EUC-KR has EUC-JP's very byte structure, GB2312's EUC-JIS-2004's (whose plane 1 is nearly
    // full), the short Big5-HKSCS sample is valid Shift_JIS-2004, and the 7-bit ones are valid
    // ASCII: no reading of bytes alone can refuse them, but a save must not change them.
    for (const char *other : {"euc_kr", "gb2312", "big5hkscs", "iso2022_kr", "hz"})
        QTest::newRow(other) << QString::fromLatin1(other) << 2 << Encoding::Utf8;
    // clang-format on
}

void TextCodecTest::pythonCjkSamples()
{
    QFETCH(QString, name);
    QFETCH(int, expect);
    QFETCH(Encoding, encoding);
    QFile legacy(kCjkDir + "/" + name + ".txt");
    if (!legacy.exists())
        QSKIP("Python's CJK codec samples are missing: apt-get install libpython3.11-testsuite");
    QVERIFY(legacy.open(QIODevice::ReadOnly));
    const QByteArray file = legacy.readAll();
    const DecodeResult r = document::decodeFile(view(file));
    if (expect == 1) {
        QVERIFY(!r.ok);
        return;
    }
    if (expect == 2) {
        if (r.ok)
            QCOMPARE(qbytes(document::encodeDocument(r.text, r.format).bytes), file);
        return;
    }
    QFile twin(kCjkDir + "/" + name + "-utf8.txt");
    QVERIFY(twin.open(QIODevice::ReadOnly));
    const QByteArray twinBytes = twin.readAll();
    const DecodeResult t = document::decodeFile(view(twinBytes));
    QVERIFY(r.ok);
    QVERIFY(t.ok);
    QCOMPARE(r.format.encoding, encoding);
    QCOMPARE(t.format.encoding, Encoding::Utf8);
    QCOMPARE(qbytes(r.text), qbytes(t.text));
    QCOMPARE(r.format.lineEnd, t.format.lineEnd);
    QCOMPARE(qbytes(document::encodeDocument(r.text, r.format).bytes), file);
    QCOMPARE(qbytes(document::encodeDocument(t.text, t.format).bytes), twinBytes);
}

QTEST_GUILESS_MAIN(TextCodecTest)
#include "textcodec_test.moc"
