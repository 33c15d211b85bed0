// A large file is decoded in pieces on other cores: the text, the format (CP932's byte forms
// among it) and the refusals are what one decode of the whole file gives.
#include "document/Cp932Codec.h"
#include "document/Jisx0213Codec.h"
#include "document/TextCodec.h"
#include "document/Utf8Codec.h"

#include <QtTest>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using document::Encoding;

namespace {

// About `bytes` of lines from `line`, with `special` put in every 1000th line.
std::string fileOf(const std::string &line, std::size_t bytes, const std::string &special = {})
{
    std::string s;
    for (std::size_t i = 0; s.size() < bytes; ++i)
        s += (i % 1000 == 999 ? special : std::string()) + line;
    return s;
}

}  // namespace

class DecodePiecesTest : public QObject {
    Q_OBJECT
private slots:
    // Pieces are 4 MB of the file, so 20 MB is several; each encoding against its codec on the
    // whole file.
    void piecesGiveTheWholeText_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("encoding");
        // "東京タワー ab\r\n" in CP932 and in EUC-JP; UTF-8 with LF lines and an unended last one.
        const std::string sjis = "\x93\x8C\x8B\x9E\x83\x5E\x83\x8F\x81\x5B ab\r\n";
        const std::string euc = "\xC5\xEC\xB5\xFE\xA5\xBF\xA5\xEF\xA1\xBC ab\r\n";
        QTest::newRow("CP932") << QByteArray::fromStdString(fileOf(sjis, 20u << 20)) << int(Encoding::Cp932);
        QTest::newRow("EUC-JP") << QByteArray::fromStdString(fileOf(euc, 20u << 20)) << int(Encoding::EucJp);
        QTest::newRow("UTF-8, LF, last line unended")
            << QByteArray::fromStdString(fileOf("日本語のテキスト line\n", 20u << 20) + "end") << int(Encoding::Utf8);
        // JIS X 0213 only in the last piece: 𠂉 (F0 40, a user-defined character in CP932),
        // か゚ (A4 F7, none in EUC-JP).
        QTest::newRow("Shift_JIS-2004") << QByteArray::fromStdString(fileOf(sjis, 20u << 20) + "\xF0\x40\r\n")
                                        << int(Encoding::ShiftJis2004);
        QTest::newRow("EUC-JIS-2004") << QByteArray::fromStdString(fileOf(euc, 20u << 20) + "\xA4\xF7\r\n")
                                      << int(Encoding::EucJis2004);
        // User-defined characters all through, and ∵ in NEC row 13 at the end, which JIS X 0213
        // lacks: CP932 after all.
        QTest::newRow("CP932 with user-defined characters")
            << QByteArray::fromStdString(fileOf(sjis, 20u << 20, "\xF0\x40") + "\x87\x9A\r\n") << int(Encoding::Cp932);
        // clang-format on
    }
    void piecesGiveTheWholeText()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, encoding);
        const std::string_view bytes(file.constData(), std::size_t(file.size()));
        const document::DecodeResult r = document::decodeFile(bytes);
        QVERIFY(r.ok);
        QCOMPARE(int(r.format.encoding), encoding);
        QCOMPARE(r.textBytes, r.text.size());
        // One decode of the whole file by the encoding's own codec.
        std::string whole;
        document::Breaks breaks;
        if (encoding == int(Encoding::Utf8)) {
            QVERIFY(document::utf8::decode(bytes, whole, breaks));
        } else if (encoding == int(Encoding::Cp932)) {
            document::cp932::FormMap forms;
            QVERIFY(document::cp932::decode(bytes, whole, breaks, forms, false) == document::cp932::DecodeStatus::Ok);
        } else if (encoding == int(Encoding::ShiftJis2004) || encoding == int(Encoding::EucJis2004)) {
            const auto variant = encoding == int(Encoding::ShiftJis2004) ? document::jisx0213::Variant::ShiftJis2004
                                                                         : document::jisx0213::Variant::EucJis2004;
            QVERIFY(document::jisx0213::decode(variant, bytes, whole, breaks));
        } else {
            whole = r.text;  // EUC-JP goes through ICU; its pieces are checked by the round trip
            breaks.crLf = r.crLfBreaks;
        }
        if (!whole.ends_with("\r\n"))
            whole += "\r\n";
        QVERIFY(r.text == whole);
        QCOMPARE(r.crLfBreaks + r.lfBreaks + r.crBreaks, breaks.crLf + breaks.lf + breaks.cr);
        // And back: the pieces add up to a file that writes back byte for byte.
        const document::EncodeResult back = document::encodeDocument(r.text, r.format);
        QVERIFY(back.ok());
        if (encoding != int(Encoding::Utf8))
            QVERIFY(back.bytes == bytes);
    }

    // A character written in two forms in different pieces is mixed, as in one piece; each
    // occurrence keeps its form.
    void cp932FormsAcrossPieces()
    {
        const std::string line = "\x93\x8C\x8B\x9E line\r\n";
        // ∵ as NEC row 13 (87 9A) early, as the JIS form (81 E6) far later, in another piece.
        std::string file = "\x87\x9A first\r\n" + fileOf(line, 12u << 20) + "\x81\xE6 late\r\n"
                           + fileOf(line, 2u << 20);
        const document::DecodeResult refused = document::decodeFile(file);
        QVERIFY(!refused.ok || refused.format.encoding != Encoding::Cp932);
        const document::DecodeResult r = document::decodeFile(file, {.acceptMixedCp932Forms = true});
        QVERIFY(r.ok);
        QCOMPARE(int(r.format.encoding), int(Encoding::Cp932));
        QVERIFY(r.cp932FormsMixed);
        const document::EncodeResult back = document::encodeDocument(r.text, r.format);
        QVERIFY(back.ok());
        QVERIFY(back.bytes == file);
        // One form in both pieces is not mixed, and the form is kept.
        std::string same = "\x87\x9A first\r\n" + fileOf(line, 12u << 20) + "\x87\x9A late\r\n";
        const document::DecodeResult s = document::decodeFile(same, {.acceptMixedCp932Forms = true});
        QVERIFY(s.ok && !s.cp932FormsMixed);
        QVERIFY(document::encodeDocument(s.text, s.format).bytes == same);
    }

    // The pieces are inspected in order, from piece 0 again for each candidate; a refusal ends
    // it; only then the text is handed over, in order.
    void inspectThenTake()
    {
        // Valid UTF-8 for 12 MB, then a byte that is not: UTF-8 fails in a later piece, CP932
        // decodes it (0x82 0xA0 is ぁ).
        std::string file = fileOf("plain ascii line\r\n", 12u << 20) + "\x82\x9F\r\n";
        std::vector<std::size_t> inspected;
        std::size_t began = 0, taken = 0;
        std::string text;
        const document::DecodeResult r = document::decodeInPieces(file, {},
                                                                  {[&](std::size_t i, std::string_view piece) {
                                                                       inspected.push_back(i);
                                                                       return !piece.empty() || i > 0;
                                                                   },
                                                                   [&](std::size_t total) { began = total; },
                                                                   [&](std::string_view piece) {
                                                                       taken += piece.size();
                                                                       text += piece;
                                                                   }});
        QVERIFY(r.ok);
        QCOMPARE(int(r.format.encoding), int(Encoding::Cp932));
        QVERIFY(r.text.empty());
        QCOMPARE(began, r.textBytes);
        QCOMPARE(taken, r.textBytes);
        QVERIFY(text == document::decodeFile(file).text);
        // UTF-8 got through a few pieces before failing; CP932 then started again at 0.
        const auto restart = std::find(inspected.begin() + 1, inspected.end(), std::size_t(0));
        QVERIFY(inspected.front() == 0 && restart != inspected.end());
        for (auto it = restart + 1; it != inspected.end(); ++it)
            QCOMPARE(*it, *(it - 1) + 1);

        // Refused at the second piece: nothing is taken.
        taken = 0;
        const document::DecodeResult no = document::decodeInPieces(
            file, {}, {[](std::size_t i, std::string_view) { return i < 1; }, {}, [&](std::string_view) { ++taken; }});
        QVERIFY(no.refused && !no.ok);
        QCOMPARE(taken, std::size_t(0));
    }

    // The size that CP932 and UTF-8 tell ahead, without decoding, is the size their decode gives.
    void sizeAheadIsTheDecodedSize_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("cp932");
        QTest::newRow("CP932 kanji, half-width kana, Greek") << QByteArray("\x93\x8C\xB1\xDF\x83\x9F a\r\n") << true;
        QTest::newRow("CP932 lone LF, lone CR, CR at the end") << QByteArray("a\nb\rc\r\nd\r") << true;
        QTest::newRow("CP932 NUL and a user-defined character") << QByteArray("x\0y\xF0\x40\n", 7) << true;
        QTest::newRow("CP932 empty") << QByteArray() << true;
        // Enough lines that the text is told in stretches side by side.
        QTest::newRow("CP932 many lines, each line end, trail bytes that are letters")
            << QByteArray("\x93\xFA\x96\x7B\r\n\xB1\n\x83\x61\x83\x62" "ab\r").repeated(9) + QByteArray("\r\n\x83\x9F") << true;
        QTest::newRow("UTF-8 mixed line ends") << QByteArray("日本\r\n語\nx\ry\r") << false;
        QTest::newRow("UTF-8 CR then LF apart") << QByteArray("\r\r\n\n") << false;
        // clang-format on
    }
    void sizeAheadIsTheDecodedSize()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, cp932);
        const std::string_view in(bytes.constData(), std::size_t(bytes.size()));
        std::string out;
        document::Breaks breaks;
        if (cp932) {
            document::cp932::FormMap forms;
            QVERIFY(document::cp932::decode(in, out, breaks, forms, true) == document::cp932::DecodeStatus::Ok);
            QCOMPARE(document::cp932::decodedLength(in), std::optional<std::size_t>(out.size()));
        } else {
            QVERIFY(document::utf8::decode(in, out, breaks));
            QCOMPARE(document::utf8::decodedLength(in), out.size());
        }
        // A lead byte with nothing after it, or a byte CP932 lacks, tells no size.
        QCOMPARE(document::cp932::decodedLength("ab\x93"), std::optional<std::size_t>());
        QCOMPARE(document::cp932::decodedLength("\xA0"), std::optional<std::size_t>());
        // ...also in the last of several stretches, or before an LF.
        const std::string lines = std::string(9, 'x').append("\r\n");
        for (const std::string &bad : {lines + lines + lines + lines + lines + "x\xA0", lines + lines + lines + lines + lines + "\x93\n"})
            QCOMPARE(document::cp932::decodedLength(bad), std::optional<std::size_t>());
    }

    // With somewhere to throw pieces back (drop), CP932 and UTF-8 hand their text over while it is
    // inspected, after being told its size: the text taken since the last begin is the file's
    // text, of the size begin said; a candidate that fails or is refused part way is dropped.
    // The reference copy taken beside is that text's, whichever core digested which block.
    void textHandedOverWhileInspected_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<bool>("early");   // the last hand-over came during the inspection
        QTest::addColumn<int>("drops");
        const std::string sjis = "\x93\x8C\x8B\x9E\xB1\xB2\x83\x9F ab\r\n";
        QTest::newRow("CP932, lone line ends, unended")
            << QByteArray::fromStdString(fileOf(sjis, 12u << 20, "x\ny\r") + "end") << int(Encoding::Cp932) << true << 0;
        QTest::newRow("UTF-8, LF lines")
            << QByteArray::fromStdString(fileOf("日本語 line\n", 12u << 20)) << int(Encoding::Utf8) << true << 0;
        QTest::newRow("UTF-8 fails in a later piece, CP932 takes it")
            << QByteArray::fromStdString(fileOf("plain ascii line\r\n", 12u << 20) + "\x82\x9F\r\n")
            << int(Encoding::Cp932) << true << 1;
        QTest::newRow("a user-defined character: on to Shift_JIS-2004")
            << QByteArray::fromStdString(fileOf(sjis, 12u << 20) + "\xF0\x40\r\n") << int(Encoding::ShiftJis2004)
            << false << 1;
        // Found in the first piece: CP932 hands over only when it is tried again.
        QTest::newRow("user-defined characters, back to CP932")
            << QByteArray::fromStdString(fileOf(sjis, 12u << 20, "\xF0\x40") + "\x87\x9A\r\n") << int(Encoding::Cp932)
            << true << 0;
        // clang-format on
    }
    void textHandedOverWhileInspected()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, encoding);
        QFETCH(bool, early);
        QFETCH(int, drops);
        const std::string_view bytes(file.constData(), std::size_t(file.size()));
        std::string taken;
        std::size_t began = 0, inspections = 0, inspectedBeforeTake = 0;
        int dropped = 0;
        document::ReferenceCopy::Taking reference;
        const document::DecodeResult r = document::decodeInPieces(bytes, {.acceptMixedCp932Forms = true},
                                                                  {[&](std::size_t, std::string_view) {
                                                                       ++inspections;
                                                                       return true;
                                                                   },
                                                                   [&](std::size_t total) {
                                                                       began = total;
                                                                       taken.clear();
                                                                       inspectedBeforeTake = 0;
                                                                   },
                                                                   [&](std::string_view piece) {
                                                                       if (taken.empty())
                                                                           inspectedBeforeTake = inspections;
                                                                       taken += piece;
                                                                   },
                                                                   {},
                                                                   0,
                                                                   [&] {
                                                                       taken.clear();
                                                                       ++dropped;
                                                                   },
                                                                   &reference});
        QVERIFY(r.ok);
        QCOMPARE(int(r.format.encoding), encoding);
        QCOMPARE(dropped, drops);
        QCOMPARE(began, r.textBytes);
        QCOMPARE(taken.size(), r.textBytes);
        QVERIFY(taken == document::decodeFile(bytes, {.acceptMixedCp932Forms = true}).text);
        // During the inspection the first piece is taken before the next is inspected.
        QCOMPARE(inspectedBeforeTake < inspections, early);
        QVERIFY(reference.copy() == document::ReferenceCopy(taken));
    }

    // A line too long in a later piece refuses the file after part of it was handed over: that
    // part is dropped.
    void aRefusalDropsWhatWasHandedOver()
    {
        const std::string file = fileOf("short line\r\n", 12u << 20) + std::string(3000, 'x') + "\r\n";
        std::size_t taken = 0;
        int dropped = 0;
        const document::DecodeResult r = document::decodeInPieces(
            file, {},
            {{},
             [&](std::size_t) { taken = 0; },
             [&](std::string_view piece) { taken += piece.size(); },
             {},
             2000,
             [&] {
                 taken = 0;
                 ++dropped;
             }});
        QVERIFY(r.refused && r.tooLong);
        QCOMPARE(dropped, 1);
        QCOMPARE(taken, std::size_t(0));
    }

    // A user-defined character in CP932 sends detection on to JIS X 0213 and maybe back to
    // CP932: whatever was inspected before, the pieces inspected from the last piece 0 on are
    // the text handed over.
    void privateUseStartsTheInspectionAgain_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("encoding");
        const std::string sjis = "\x93\x8C\x8B\x9E\x83\x5E\x83\x8F\x81\x5B ab\r\n";
        QTest::newRow("Shift_JIS-2004 in the last piece")
            << QByteArray::fromStdString(fileOf(sjis, 12u << 20) + "\xF0\x40\r\n") << int(Encoding::ShiftJis2004);
        QTest::newRow("back to CP932 at the last piece")
            << QByteArray::fromStdString(fileOf(sjis, 12u << 20, "\xF0\x40") + "\x87\x9A\r\n") << int(Encoding::Cp932);
        // clang-format on
    }
    void privateUseStartsTheInspectionAgain()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, encoding);
        const std::string_view bytes(file.constData(), std::size_t(file.size()));
        std::string inspected, taken;
        std::size_t restarts = 0;
        const document::DecodeResult r = document::decodeInPieces(bytes, {.acceptMixedCp932Forms = true},
                                                                  {[&](std::size_t i, std::string_view piece) {
                                                                       if (i == 0) {
                                                                           inspected.clear();
                                                                           ++restarts;
                                                                       }
                                                                       inspected += piece;
                                                                       return true;
                                                                   },
                                                                   {},
                                                                   [&](std::string_view piece) { taken += piece; }});
        QVERIFY(r.ok);
        QCOMPARE(int(r.format.encoding), encoding);
        QVERIFY(restarts >= 2);
        QVERIFY(inspected == taken);
        QVERIFY(taken == document::decodeFile(bytes).text);
        QVERIFY(document::encodeDocument(taken, r.format).bytes == bytes);
    }
};

QTEST_GUILESS_MAIN(DecodePiecesTest)
#include "decodepieces_test.moc"
