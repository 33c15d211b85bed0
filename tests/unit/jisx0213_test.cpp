// The JIS X 0213 encodings (Shift_JIS-2004, EUC-JIS-2004, ISO-2022-JP-2004): every code against
// glibc's converters and Python's codecs, the characters of two code points, invalid and
// non-canonical bytes, line ends, the code-point families of every legacy Japanese encoding, and
// CPython's sample files.
//
// The oracle is glibc's iconv (EUC-JISX0213, SHIFT_JISX0213, ISO-2022-JP-3), always called on a
// whole input with room for the whole output. Python 3.11's euc_jis_2004, shift_jis_2004 and
// iso2022_jp_2004 are the second reference, and the only one for which designations an
// ISO-2022-JP-2004 writer uses. Where the codec departs from either, a table below says where.
#include "document/CodePointFamilies.h"
#include "document/Cp932Codec.h"
#include "document/Jisx0213Codec.h"
#include "document/TextCodec.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace std::literals;
using document::LineEnd;
using document::jisx0213::Variant;

Q_DECLARE_METATYPE(document::jisx0213::Variant)
Q_DECLARE_METATYPE(document::LineEnd)
Q_DECLARE_METATYPE(document::Encoding)

namespace {

namespace jis = document::jisx0213;

QByteArray qb(std::string_view s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

std::string utf8(const std::u32string &s)
{
    std::string out;
    for (char32_t u : s) {
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xF0 | (u >> 18));
            out += char(0x80 | ((u >> 12) & 0x3F));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

int codePoints(std::string_view s)
{
    int n = 0;
    for (char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// ISO-2022-JP-2004 bytes less their designations, to compare the codes alone.
std::string withoutEscapes(std::string s)
{
    for (const char *esc : {"\x1B(B", "\x1B$B", "\x1B$(Q", "\x1B$(P"}) {
        for (std::size_t at; (at = s.find(esc)) != std::string::npos;)
            s.erase(at, std::strlen(esc));
    }
    return s;
}

std::string hex(std::string_view s)
{
    return qb(s).toHex(' ').toStdString();
}

const char *glibcName(Variant v)
{
    switch (v) {
    case Variant::ShiftJis2004: return "SHIFT_JISX0213";
    case Variant::EucJis2004: return "EUC-JISX0213";
    case Variant::Iso2022Jp2004: return "ISO-2022-JP-3";
    }
    return "";
}

// glibc converting a whole input at once, with room for the whole output: fed piece by piece,
// its JIS X 0213 decoders repeat the mark of a pair forever once a full output buffer has cut
// the pair, so the oracle never lets the output run out.
bool glibc(const char *to, const char *from, std::string_view in, std::string &out)
{
    const iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.assign(8 * in.size() + 64, '\0');
    char *ip = const_cast<char *>(in.data());
    std::size_t il = in.size();
    char *op = out.data();
    std::size_t ol = out.size();
    const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1) && il == 0
                    && iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<std::size_t>(-1);
    out.resize(ok ? out.size() - ol : 0);
    iconv_close(cd);
    return ok;
}

bool mineDecode(Variant v, std::string_view in, std::string &out)
{
    out.clear();
    document::Breaks breaks;
    return jis::decode(v, in, out, breaks);
}

bool mineEncode(Variant v, std::string_view text, std::string &out, LineEnd style = LineEnd::CrLf)
{
    out.clear();
    document::EncodeStop stop;
    return jis::encode(v, text, style, out, stop);
}

// Where the codec reads a code otherwise than glibc: Shift_JIS-2004's 0x5C and 0x7E are ASCII
// here, and 1-1-29 under ESC $ B is EM DASH like the same code everywhere else (glibc's
// ISO-2022-JP-3 reads it through its JIS X 0208 table, as HORIZONTAL BAR).
std::string glibcReadingAdjusted(Variant v, std::string_view code, std::string text)
{
    if (v == Variant::ShiftJis2004 && code == "\x5C")
        return "\\";
    if (v == Variant::ShiftJis2004 && code == "\x7E")
        return "~";
    if (v == Variant::Iso2022Jp2004 && code == "\x1B$B!=\x1B(B")
        return "—";
    return text;
}

const QString kCjkDir = QStringLiteral("/usr/lib/python3.11/test/cjkencodings");

// Every code of the three encodings through Python's codecs, one line each: codec, bytes, the
// characters read (hex code points, "-" when refused), the bytes written back ("-" when refused).
constexpr const char *kPythonDump = R"(
import sys
out = []
def dump(codec, seqs):
    for b in seqs:
        try:
            s = b.decode(codec)
        except UnicodeDecodeError:
            out.append('%s\t%s\t-\t-' % (codec, b.hex()))
            continue
        try:
            back = s.encode(codec).hex()
        except UnicodeEncodeError:
            back = '-'
        out.append('%s\t%s\t%s\t%s' % (codec, b.hex(), ' '.join('%X' % ord(c) for c in s), back))
gl = range(0xA1, 0xFF)
dump('euc_jis_2004', [bytes([0x8E, b]) for b in range(0xA0, 0xE1)]
     + [bytes([a, b]) for a in gl for b in gl] + [bytes([0x8F, a, b]) for a in gl for b in gl])
leads = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
dump('shift_jis_2004', [bytes([b]) for b in range(0x80, 0x100) if b not in leads]
     + [bytes([a, b]) for a in leads for b in range(0x40, 0xFD) if b != 0x7F])
iso = range(0x21, 0x7F)
for esc in (b'\x1b$B', b'\x1b$(Q', b'\x1b$(P'):
    dump('iso2022_jp_2004', [esc + bytes([a, b]) + b'\x1b(B' for a in iso for b in iso])
sys.stdout.write('\n'.join(out) + '\n')
)";

// The plane, row and cell of a code of the dump, for the known differences.
struct Ku {
    int plane = 0;
    int row = 0;
    int cell = 0;
};

Ku kuOf(Variant v, std::string_view b)
{
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    Ku k;
    if (v == Variant::EucJis2004) {
        if (b.size() == 3 && at(0) == 0x8F)
            return {2, at(1) - 0xA0, at(2) - 0xA0};
        if (b.size() == 2 && at(0) >= 0xA1)
            return {1, at(0) - 0xA0, at(1) - 0xA0};
        return k;
    }
    if (v == Variant::Iso2022Jp2004) {
        const bool plane2 = b[3] == 'P';
        const std::size_t off = b[1] == '$' && b[2] == 'B' ? 3 : 4;
        return {plane2 ? 2 : 1, at(off) - 0x20, at(off + 1) - 0x20};
    }
    if (b.size() != 2)
        return k;
    const unsigned lead = at(0);
    const unsigned trail = at(1);
    const bool odd = trail < 0x9F;
    const int cell = odd ? static_cast<int>(trail - 0x3F - (trail >= 0x80)) : static_cast<int>(trail - 0x9E);
    if (lead < 0xF0) {
        const int pair = static_cast<int>(lead < 0xA0 ? lead - 0x81 : lead - 0xC1);
        return {1, 2 * pair + (odd ? 1 : 2), cell};
    }
    static const int kPlane2[][2] = {{1, 8}, {3, 4}, {5, 12}, {13, 14}, {15, 78}};
    const int row = lead <= 0xF4 ? kPlane2[lead - 0xF0][odd ? 0 : 1]
                                 : 79 + 2 * static_cast<int>(lead - 0xF5) + (odd ? 0 : 1);
    return {2, row, cell};
}

}  // namespace

class Jisx0213Test : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyCodeAgreesWithGlibc_data();
    void everyCodeAgreesWithGlibc();
    void everyCharacterAgreesWithGlibc_data();
    void everyCharacterAgreesWithGlibc();
    void agreesWithPython();
    void decodes_data();
    void decodes();
    void refusesBytes_data();
    void refusesBytes();
    void encodes_data();
    void encodes();
    void stopsAtTheFirstCharacterItLacks_data();
    void stopsAtTheFirstCharacterItLacks();
    void twoCodePointCharacters_data();
    void twoCodePointCharacters();
    void randomTextsRoundTripLikeGlibc_data();
    void randomTextsRoundTripLikeGlibc();
    void codePointFamilies_data();
    void codePointFamilies();
    void privateUseMarksShiftJis2004ReadAsCp932();
    void pythonSamples_data();
    void pythonSamples();
};

void Jisx0213Test::initTestCase()
{
    QVERIFY(jis::available());
}

void Jisx0213Test::everyCodeAgreesWithGlibc_data()
{
    // clang-format off
    QTest::addColumn<Variant>("variant");
    QTest::newRow("Shift_JIS-2004") << Variant::ShiftJis2004;
    QTest::newRow("EUC-JIS-2004") << Variant::EucJis2004;
    QTest::newRow("ISO-2022-JP-2004") << Variant::Iso2022Jp2004;
    // clang-format on
}

// Every one-, two- and three-byte code: read where glibc reads it, as the same characters, and
// written back as the same bytes. ISO-2022-JP-2004 codes are tried under each of its three
// double-byte designations; a JIS X 0208 character under ESC $ ( Q is refused, since it is
// written under ESC $ B, and glibc's ESC $ ( O (JIS X 0213:2000) is never read.
void Jisx0213Test::everyCodeAgreesWithGlibc()
{
    QFETCH(Variant, variant);
    std::vector<std::string> codes;
    if (variant == Variant::Iso2022Jp2004) {
        for (const char *esc : {"\x1B$B", "\x1B$(Q", "\x1B$(P", "\x1B$(O"}) {
            for (int a = 0x21; a < 0x7F; ++a) {
                for (int b = 0x21; b < 0x7F; ++b)
                    codes.push_back(esc + std::string{char(a), char(b)} + "\x1B(B");
            }
        }
    } else {
        for (int a = 0; a < 0x100; ++a) {
            if (a == '\r' || a == '\n')
                continue;
            codes.emplace_back(1, char(a));
            if (a < 0x80)
                continue;
            for (int b = 0; b < 0x100; ++b) {
                codes.push_back(std::string{char(a), char(b)});
                if (a == 0x8F && b >= 0xA1 && variant == Variant::EucJis2004) {
                    for (int c = 0xA1; c < 0xFF; ++c)
                        codes.push_back(std::string{char(a), char(b), char(c)});
                }
            }
        }
    }
    // glibc's reading of each code under ESC $ B, to tell JIS X 0208 codes under ESC $ ( Q.
    auto inJis0208 = [](const std::string &isoCode) {
        std::string ignored;
        return glibc("UTF-8", "ISO-2022-JP", "\x1B$B" + isoCode.substr(isoCode.size() - 5, 2) + "\x1B(B", ignored);
    };
    int read = 0;
    int pairs = 0;
    std::map<std::string, std::string> seen;  // text -> code, to catch two codes for one text
    for (const std::string &code : codes) {
        std::string expected;
        bool expectOk = glibc("UTF-8", glibcName(variant), code, expected);
        // A code that glibc reads only together with the next code is not one of its own.
        if (expectOk && code.size() > 1 && variant != Variant::Iso2022Jp2004) {
            std::string shorter;
            if (glibc("UTF-8", glibcName(variant), code.substr(0, code.size() - 1), shorter))
                continue;
        }
        if (variant == Variant::Iso2022Jp2004
            && (code.starts_with("\x1B$(O") || (code.starts_with("\x1B$(Q") && inJis0208(code))))
            expectOk = false;
        expected = glibcReadingAdjusted(variant, code, expected);
        std::string got;
        const bool ok = mineDecode(variant, code, got);
        QVERIFY2(ok == expectOk, hex(code).c_str());
        if (!ok)
            continue;
        QVERIFY2(got == expected, (hex(code) + ": " + hex(got) + " vs " + hex(expected)).c_str());
        std::string back;
        QVERIFY2(mineEncode(variant, got, back), hex(code).c_str());
        QVERIFY2(back == code, (hex(code) + " came back as " + hex(back)).c_str());
        QVERIFY2(seen.emplace(got, code).second, hex(code).c_str());
        ++read;
        pairs += codePoints(got) == 2;
    }
    // 11,233 characters of JIS X 0213 and 63 half-width katakana beside ASCII; ISO-2022-JP-2004 has
    // no katakana of its own, and takes 6,879 of plane 1's codes under ESC $ B.
    QCOMPARE(read, variant == Variant::Iso2022Jp2004 ? 11233 : 11233 + 63 + 126);  // ASCII less CR and LF
    QCOMPARE(pairs, 25);
}

void Jisx0213Test::everyCharacterAgreesWithGlibc_data()
{
    // clang-format off
    everyCodeAgreesWithGlibc_data();
    // clang-format on
}

// Every code point up to plane 2: written exactly where glibc writes it, as the same bytes. The
// codec's own additions are the family members glibc lacks (written as their counterpart), and in
// Shift_JIS-2004 YEN SIGN and OVERLINE, which glibc writes as 0x5C and 0x7E and the codec, whose
// 0x5C and 0x7E are ASCII, cannot write. ISO-2022-JP-2004's bytes are checked by reading them
// with glibc's ISO-2022-JP-3.
void Jisx0213Test::everyCharacterAgreesWithGlibc()
{
    QFETCH(Variant, variant);
    const bool iso = variant == Variant::Iso2022Jp2004;
    std::map<char32_t, char32_t> familyAdded;
    for (const auto &f : document::sharedForms(variant))
        familyAdded[f.alsoWritten] = f.read;
    int written = 0;
    for (char32_t u = 0x80; u < 0x30000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;
        const std::string text = utf8({u});
        std::string mine;
        const bool ok = mineEncode(variant, text, mine);
        const auto added = familyAdded.find(u);
        std::string expected;
        bool expectOk;
        if (iso) {
            // glibc's ISO-2022-JP-3 writes ESC $ ( O where this codec writes ESC $ ( Q: check that
            // glibc reads the bytes as the character, and that the code is its EUC-JISX0213 code.
            const std::string want = added != familyAdded.end() ? utf8({added->second}) : text;
            std::string viaEuc;
            expectOk = glibc("EUC-JISX0213", "UTF-8", want, viaEuc) && viaEuc[0] != '\x8E';
            QVERIFY2(ok == expectOk, qPrintable(QString::number(uint(u), 16)));
            if (!ok)
                continue;
            std::string readBack;
            QVERIFY(glibc("UTF-8", "ISO-2022-JP-3", mine, readBack));
            // 1-1-29 goes under ESC $ B, which glibc reads through its JIS X 0208 table.
            QVERIFY2(readBack == (want == "—" ? "―" : want), qPrintable(QString::number(uint(u), 16)));
            const std::size_t at = mine[2] == 'B' ? 3 : 4;
            const bool plane2 = mine.compare(0, 4, "\x1B$(P") == 0;
            const std::string jisBytes = (plane2 ? "\x8F"s : ""s) + char(mine[at] | 0x80) + char(mine[at + 1] | 0x80);
            QVERIFY2(mine.size() == at + 5 && viaEuc == jisBytes, qPrintable(QString::number(uint(u), 16)));
            ++written;
            continue;
        }
        if (added != familyAdded.end()) {
            QVERIFY2(!glibc(glibcName(variant), "UTF-8", text, expected), qPrintable(QString::number(uint(u), 16)));
            expectOk = glibc(glibcName(variant), "UTF-8", utf8({added->second}), expected);
        } else {
            expectOk = glibc(glibcName(variant), "UTF-8", text, expected);
            if (variant == Variant::ShiftJis2004 && (u == 0xA5 || u == 0x203E)) {
                QCOMPARE(qb(expected), QByteArray(u == 0xA5 ? "\x5C" : "\x7E"));
                expectOk = false;
            }
        }
        QVERIFY2(ok == expectOk, qPrintable(QString::number(uint(u), 16)));
        QVERIFY2(!ok || mine == expected, qPrintable(QString::number(uint(u), 16)));
        written += ok;
    }
    // 11,208 characters of one code point (the other 25 codes hold two), the half-width
    // katakana outside ISO-2022-JP-2004, and the four family members the table lacks.
    QCOMPARE(written, 11208 + (iso ? 0 : 63) + 4);
}

// Python's codecs read every code as glibc does but for the few codes listed, and its ISO-2022-JP-2004
// writer picks the same designation for every character.
void Jisx0213Test::agreesWithPython()
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kPythonDump)});
    if (!python.waitForStarted())
        QSKIP("no /usr/bin/python3");
    QVERIFY(python.waitForFinished(120000));
    QCOMPARE(python.exitCode(), 0);
    const QList<QByteArray> lines = python.readAllStandardOutput().split('\n');
    QVERIFY(lines.size() > 50000);

    // Python reads 1-1-29 as HORIZONTAL BAR, 1-2-54 and 1-2-55 as the white parentheses of
    // Unicode's Miscellaneous Mathematical Symbols, and its Shift_JIS-2004 reads 1-1-32 and
    // 1-2-18 as ASCII (its 0x5C and 0x7E being YEN SIGN and OVERLINE); glibc and this codec
    // read EM DASH, U+FF5F, U+FF60, U+FF3C and U+FF5E. Its EUC-JIS-2004 also reads JIS X 0212
    // in the rows of plane 2 that JIS X 0213 leaves empty.
    enum Known { None, Reading, ReadingAsAscii };  // ReadingAsAscii: Python cannot write it back
    auto knownDifference = [](const Ku &k, std::u32string &python) {
        if (k.plane != 1)
            return None;
        if (k.row == 1 && k.cell == 29 && python == U"\u2015") {
            python = U"\u2014";
            return Reading;
        }
        if (k.row == 2 && (k.cell == 54 || k.cell == 55)
            && python == std::u32string(1, char32_t(0x2985 + k.cell - 54))) {
            python = std::u32string(1, char32_t(0xFF5F + k.cell - 54));
            return Reading;
        }
        if (k.row == 1 && k.cell == 32 && python == U"\\") {
            python = U"\uFF3C";
            return ReadingAsAscii;
        }
        if (k.row == 2 && k.cell == 18 && python == U"~") {
            python = U"\uFF5E";
            return ReadingAsAscii;
        }
        return None;
    };
    const std::map<QByteArray, Variant> codecs = {{"euc_jis_2004", Variant::EucJis2004},
                                                  {"shift_jis_2004", Variant::ShiftJis2004},
                                                  {"iso2022_jp_2004", Variant::Iso2022Jp2004}};
    auto plane2Row = [](int row) {
        return row == 1 || (row >= 3 && row <= 5) || row == 8 || (row >= 12 && row <= 15) || row >= 78;
    };
    int compared = 0;
    int differences = 0;
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> f = line.split('\t');
        QCOMPARE(f.size(), 4);
        const Variant v = codecs.at(f[0]);
        const std::string code = QByteArray::fromHex(f[1]).toStdString();
        const Ku k = kuOf(v, code);
        std::u32string python;
        if (f[2] != "-") {
            for (const QByteArray &cp : f[2].split(' '))
                python += char32_t(cp.toUInt(nullptr, 16));
        }
        const bool pythonRoundTrips = f[3] == f[1];
        std::string mine;
        const bool ok = mineDecode(v, code, mine);
        std::u32string expected = python;
        const Known known = f[2] != "-" ? knownDifference(k, expected) : None;
        differences += known != None;
        // Python's ISO-2022-JP-2004 writer, called on one code after another, now and then fails
        // on a pair it has just read or writes its two characters apart (æ̀ as æ and ̀), while the
        // same call alone gives the pair's code: its write-back of pairs is not used, and the
        // pairs are checked against glibc in twoCodePointCharacters.
        const bool pythonLostPair = python.size() == 2;
        bool expectOk = f[2] != "-" && (pythonRoundTrips || known == ReadingAsAscii || pythonLostPair);
        if (v == Variant::EucJis2004 && k.plane == 2 && !plane2Row(k.row) && f[2] != "-") {
            expectOk = false;
            ++differences;
        }
        QVERIFY2(ok == expectOk, line.constData());
        if (!ok)
            continue;
        QVERIFY2(mine == utf8(expected), line.constData());
        std::string back;
        QVERIFY(mineEncode(v, mine, back));
        QVERIFY2(back == code, line.constData());
        ++compared;
    }
    QVERIFY2(compared > 11000 * 3, qPrintable(QString::number(compared)));
    QVERIFY(differences > 0);
}

void Jisx0213Test::decodes_data()
{
    // clang-format off
    QTest::addColumn<Variant>("variant");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("crLf");
    QTest::addColumn<int>("lf");
    QTest::addColumn<int>("cr");
    const auto S = Variant::ShiftJis2004;
    const auto E = Variant::EucJis2004;
    const auto I = Variant::Iso2022Jp2004;
    auto row = [](const char *name, Variant v, std::string_view file, std::string_view text, int crLf, int lf, int cr) {
        QTest::newRow(name) << v << qb(file) << qb(text) << crLf << lf << cr;
    };
    row("empty", S, "", "", 0, 0, 0);
    row("Shift_JIS-2004 lines", S, "\x93\xFA\x96\x7B\r\n\xF0\x41\n\x82\xF5\r", "日本\r\n丂\r\nか゚\r\n", 1, 1, 1);
    // 0x5C and 0x7E are ASCII, also right after a character whose second byte could be 0x5C.
    row("Shift_JIS-2004 ASCII", S, "\x83\x5C\\~\x5C", "ソ\\~\\", 0, 0, 0);
    row("Shift_JIS-2004 katakana and plane 2 end", S, "\xB1\xDF\xFC\xF4", "ｱﾟ𪚲", 0, 0, 0);
    row("EUC-JIS-2004 lines", E, "\xC6\xFC\xCB\xDC\n\n\x8F\xA1\xA2\r\r\n\xA4\xF7", "日本\r\n\r\n丂\r\n\r\nか゚", 1, 2, 1);
    row("EUC-JIS-2004 2004 additions and katakana", E, "\xAE\xA1\xCF\xD4\xFE\xFE\x8E\xB1", "俱𠮟繫ｱ", 0, 0, 0);
    row("NUL and controls", E, "a\0\x01\x1A\x7F\r\n"sv, "a\0\x01\x1A\x7F\r\n"sv, 1, 0, 0);
    row("ISO-2022-JP-2004 sets", I, "a\x1B$B$\"\x1B$(Q.!\x1B$(P!\"\x1B$B$$\x1B(B\r\nb", "aあ俱丂い\r\nb", 1, 0, 0);
    row("ISO-2022-JP-2004 line ends in ASCII", I, "\x1B$B!=\x1B(B\n\x1B$(Q$w\x1B(B\r", "—\r\nか゚\r\n", 0, 1, 1);
    row("ISO-2022-JP-2004 controls", I, "\x0E\x0F\t\r\n", "\x0E\x0F\t\r\n", 1, 0, 0);
    // clang-format on
}

void Jisx0213Test::decodes()
{
    QFETCH(Variant, variant);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, text);
    QFETCH(int, crLf);
    QFETCH(int, lf);
    QFETCH(int, cr);
    std::string out = "kept";
    document::Breaks breaks;
    QVERIFY(jis::decode(variant, file.toStdString(), out, breaks));
    QCOMPARE(qb(out), "kept" + text);
    QCOMPARE(int(breaks.crLf), crLf);
    QCOMPARE(int(breaks.lf), lf);
    QCOMPARE(int(breaks.cr), cr);
    // A file with one kind of line end is written back as it was.
    if ((crLf > 0) + (lf > 0) + (cr > 0) <= 1) {
        const LineEnd style = lf ? LineEnd::Lf : cr ? LineEnd::Cr : LineEnd::CrLf;
        std::string back;
        QVERIFY(mineEncode(variant, out.substr(4), back, style));
        QCOMPARE(qb(back), file);
    }
}

void Jisx0213Test::refusesBytes_data()
{
    // clang-format off
    QTest::addColumn<Variant>("variant");
    QTest::addColumn<QByteArray>("file");
    const auto S = Variant::ShiftJis2004;
    const auto E = Variant::EucJis2004;
    const auto I = Variant::Iso2022Jp2004;
    auto row = [](const char *name, Variant v, std::string_view file) { QTest::newRow(name) << v << qb(file); };
    row("Shift_JIS-2004 lead at the end", S, "\x82\xA0\x82");
    row("Shift_JIS-2004 bad trail", S, "\x82\xA0\x81\x7F");
    row("Shift_JIS-2004 trail below 0x40", S, "\x88\x39");
    row("Shift_JIS-2004 single 0x80", S, "a\x80");
    row("Shift_JIS-2004 single 0xA0", S, "a\xA0");
    row("Shift_JIS-2004 single 0xFD", S, "a\xFD\x40");
    row("Shift_JIS-2004 unassigned", S, "\x84\xDD");
    row("Shift_JIS-2004 base and mark as two codes", S, "\x85\x7B\x86\x7B");
    row("EUC-JIS-2004 C1 byte", E, "\xA4\xA2\x85");
    row("EUC-JIS-2004 lone second byte", E, "\xA4");
    row("EUC-JIS-2004 katakana out of range", E, "\x8E\xE0");
    row("EUC-JIS-2004 plane 2 cut short", E, "\x8F\xA1");
    row("EUC-JIS-2004 plane 2 row JIS X 0213 lacks", E, "\x8F\xB0\xA1");
    row("EUC-JIS-2004 0xFF", E, "\xFF\xA1");
    row("EUC-JIS-2004 tone letters apart", E, "\xAB\xE4\xAB\xE0");
    row("EUC-JIS-2004 tone letter before a pair it starts", E, "\xAB\xE4\xAB\xE6");
    // ISO-2022-JP-2004: what the encoder never writes.
    row("ISO 2000 designation", I, "\x1B$(O.!\x1B(B");
    row("ISO JIS Roman", I, "\x1B(J\\\x1B(B");
    row("ISO old JIS", I, "\x1B$@$\"\x1B(B");
    row("ISO JIS X 0208 character under plane 1", I, "\x1B$(Q$\"\x1B(B");
    row("ISO same set twice", I, "\x1B$B$\"\x1B$B$\"\x1B(B");
    row("ISO designation straight after another", I, "\x1B$B\x1B$(Q.!\x1B(B");
    row("ISO ASCII designated in ASCII", I, "\x1B(Babc");
    row("ISO ASCII before an escape", I, "\x1B$B$\"\x1B(B\x1B$(Q.!\x1B(B");
    row("ISO file ends in a double-byte set", I, "\x1B$B$\"");
    row("ISO line end inside a double-byte set", I, "\x1B$B$\"\r\n$$\x1B(B");
    row("ISO odd byte count", I, "\x1B$B$\"$\x1B(B");
    row("ISO eight-bit byte", I, "a\xA4\xA2");
    row("ISO lone escape", I, "a\x1B");
    row("ISO unknown escape", I, "\x1B$)Q");
    row("ISO unassigned plane 2 code", I, "\x1B$(P0!\x1B(B");
    row("ISO base and mark as two codes", I, "\x1B$(Q)\\+\\\x1B(B");
    // clang-format on
}

void Jisx0213Test::refusesBytes()
{
    QFETCH(Variant, variant);
    QFETCH(QByteArray, file);
    std::string out;
    QVERIFY(!mineDecode(variant, file.toStdString(), out));
}

void Jisx0213Test::encodes_data()
{
    // clang-format off
    QTest::addColumn<Variant>("variant");
    QTest::addColumn<LineEnd>("style");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("file");
    const auto S = Variant::ShiftJis2004;
    const auto E = Variant::EucJis2004;
    const auto I = Variant::Iso2022Jp2004;
    auto row = [](const char *name, Variant v, LineEnd le, std::string_view text, std::string_view file) {
        QTest::newRow(name) << v << le << qb(text) << qb(file);
    };
    row("Shift_JIS-2004 CR LF", S, LineEnd::CrLf, "日本\r\n丂\r\n", "\x93\xFA\x96\x7B\r\n\xF0\x41\r\n");
    row("Shift_JIS-2004 LF, lone CR and LF stay", S, LineEnd::Lf, "a\r\nb\rc\nd\r\n", "a\nb\rc\nd\n");
    row("EUC-JIS-2004 CR", E, LineEnd::Cr, "日\r\n\r\n𠮟ｱ", "\xC6\xFC\r\r\xCF\xD4\x8E\xB1");
    row("ISO back to ASCII before each line end", I, LineEnd::Lf, "あ\r\n俱い\rう\n",
        "\x1B$B$\"\x1B(B\n\x1B$(Q.!\x1B$B$$\x1B(B\r\x1B$B$&\x1B(B\n");
    row("ISO CR LF and plane 2", I, LineEnd::CrLf, "丂a\r\n", "\x1B$(P!\"\x1B(Ba\r\n");
    row("ISO ends in ASCII", I, LineEnd::CrLf, "𠮟", "\x1B$(QOT\x1B(B");
    row("ISO ASCII only", I, LineEnd::Cr, "ab\r\n", "ab\r");
    row("empty", I, LineEnd::CrLf, "", "");
    // clang-format on
}

void Jisx0213Test::encodes()
{
    QFETCH(Variant, variant);
    QFETCH(LineEnd, style);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, file);
    std::string out = "kept";
    document::EncodeStop stop;
    QVERIFY(jis::encode(variant, text.toStdString(), style, out, stop));
    QCOMPARE(qb(out), "kept" + file);
}

void Jisx0213Test::stopsAtTheFirstCharacterItLacks_data()
{
    // clang-format off
    QTest::addColumn<Variant>("variant");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("byteOffset");
    QTest::addColumn<int>("length");
    QTest::addColumn<uint>("character");  // 0: invalid UTF-8
    const auto S = Variant::ShiftJis2004;
    const auto E = Variant::EucJis2004;
    const auto I = Variant::Iso2022Jp2004;
    auto row = [](const char *name, Variant v, std::string_view text, int at, int len, uint ch) {
        QTest::newRow(name) << v << qb(text) << at << len << ch;
    };
    // 𠮷 is not in JIS X 0213.
    row("supplementary kanji JIS X 0213 lacks", E, "日本\r\n𠮷野家", 8, 4, 0x20BB7);
    row("YEN SIGN in Shift_JIS-2004", S, "a¥", 1, 2, 0xA5);
    row("OVERLINE in EUC-JIS-2004", E, "‾", 0, 3, 0x203E);
    row("lone combining mark", S, "a\u309A", 1, 3, 0x309A);
    row("mark after a kana that has no pair", E, "あ\u309A", 3, 3, 0x309A);
    row("emoji", S, "か゚😀", 6, 4, 0x1F600);
    row("half-width katakana in ISO-2022-JP-2004", I, "あｱ", 3, 3, 0xFF71);
    row("ESC in ISO-2022-JP-2004", I, "a\x1B(B", 1, 1, 0x1B);
    row("invalid UTF-8", E, "日\xE6\x97", 3, 1, 0);
    row("surrogate in UTF-8", I, "\xED\xA0\x80", 0, 1, 0);
    // clang-format on
}

void Jisx0213Test::stopsAtTheFirstCharacterItLacks()
{
    QFETCH(Variant, variant);
    QFETCH(QByteArray, text);
    QFETCH(int, byteOffset);
    QFETCH(int, length);
    QFETCH(uint, character);
    std::string out;
    document::EncodeStop stop;
    QVERIFY(!jis::encode(variant, text.toStdString(), LineEnd::CrLf, out, stop));
    QCOMPARE(int(stop.byteOffset), byteOffset);
    QCOMPARE(int(stop.length), length);
    QCOMPARE(uint(stop.ch), character);
    QCOMPARE(stop.invalidUtf8, character == 0);
}

void Jisx0213Test::twoCodePointCharacters_data()
{
    // clang-format off
    everyCodeAgreesWithGlibc_data();
    // clang-format on
}

// The 25 codes that JIS X 0213 maps to a base character and a combining mark: written as one
// code, read as the two, while the base alone keeps its own code, in every context the loops
// treat apart (line start and end, next to ASCII, in a run of such characters).
void Jisx0213Test::twoCodePointCharacters()
{
    QFETCH(Variant, variant);
    const std::u32string pairs[] = {
        U"\u304B\u309A", U"\u304D\u309A", U"\u304F\u309A", U"\u3051\u309A", U"\u3053\u309A",
        U"\u30AB\u309A", U"\u30AD\u309A", U"\u30AF\u309A", U"\u30B1\u309A", U"\u30B3\u309A",
        U"\u30BB\u309A", U"\u30C4\u309A", U"\u30C8\u309A", U"\u31F7\u309A", U"\u00E6\u0300",
        U"\u0254\u0300", U"\u0254\u0301", U"\u028C\u0300", U"\u028C\u0301", U"\u0259\u0300",
        U"\u0259\u0301", U"\u025A\u0300", U"\u025A\u0301", U"\u02E9\u02E5", U"\u02E5\u02E9",
    };
    for (const std::u32string &pair : pairs) {
        const std::string both = utf8(pair);
        const std::string base = utf8(pair.substr(0, 1));
        std::string pairCode, baseCode;
        QVERIFY(mineEncode(variant, both, pairCode));
        QVERIFY(mineEncode(variant, base, baseCode));
        QVERIFY(pairCode != baseCode);
        // glibc reads the pair's bytes as the two code points.
        std::string glibcText;
        QVERIFY(glibc("UTF-8", glibcName(variant), pairCode, glibcText));
        QCOMPARE(qb(glibcText), qb(both));
        // A mark that has a code of its own (the tone letters, the accents) makes the base and
        // mark written apart a different file, which is refused.
        std::string markCode;
        if (mineEncode(variant, utf8(pair.substr(1)), markCode)) {
            std::string out;
            QVERIFY(!mineDecode(variant, baseCode + markCode, out));
        }
        for (const std::string &text : {both, "a" + both + "b", both + base + both + "\r\n" + base,
                                        base + "\r\n" + both + both, base + base + "x" + base}) {
            std::string bytes, back;
            QVERIFY(mineEncode(variant, text, bytes, LineEnd::Lf));
            std::string glibcBack;
            QVERIFY(glibc("UTF-8", glibcName(variant), bytes, glibcBack));
            std::string lf = text;
            for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;)
                lf.replace(at, 2, "\n");
            QCOMPARE(qb(glibcBack), qb(lf));
            QVERIFY(mineDecode(variant, bytes, back));
            std::string crLf = text;
            if (!crLf.ends_with("\r\n") && lf.ends_with('\n'))
                crLf += "\r\n";
            QCOMPARE(qb(back), qb(crLf));
        }
    }
    // Tone letters chain: ˩˥˩ is the pair ˩˥ and a lone ˩, whichever way it is cut.
    std::string chain;
    QVERIFY(mineEncode(variant, "\u02E9\u02E5\u02E9", chain));
    std::string first, last;
    QVERIFY(mineEncode(variant, "\u02E9\u02E5", first));
    QVERIFY(mineEncode(variant, "\u02E9", last));
    QCOMPARE(qb(withoutEscapes(chain)), qb(withoutEscapes(first + last)));
}

void Jisx0213Test::randomTextsRoundTripLikeGlibc_data()
{
    // clang-format off
    everyCodeAgreesWithGlibc_data();
    // clang-format on
}

// Texts of random characters of the table, ASCII and line ends, long enough for the loops' fast
// paths and their bursts: written as glibc writes them (ISO-2022-JP-2004: read back by glibc as
// the same text) and read back as the same text.
void Jisx0213Test::randomTextsRoundTripLikeGlibc()
{
    QFETCH(Variant, variant);
    const bool iso = variant == Variant::Iso2022Jp2004;
    // The pool: every character of the codec, as glibc reads EUC-JIS-2004.
    std::vector<std::string> pool;
    for (int plane = 0; plane < 2; ++plane) {
        for (int a = 0xA1; a < 0xFF; ++a) {
            for (int b = 0xA1; b < 0xFF; ++b) {
                std::string code = plane ? std::string{'\x8F', char(a), char(b)} : std::string{char(a), char(b)};
                std::string text;
                // 1-1-29 reads otherwise in glibc's ISO-2022-JP-3 (see everyCodeAgreesWithGlibc).
                if (glibc("UTF-8", "EUC-JISX0213", code, text) && !(iso && text == "—"))
                    pool.push_back(text);
            }
        }
    }
    if (!iso) {
        for (char32_t k = 0xFF61; k <= 0xFF9F; ++k)
            pool.push_back(utf8({k}));
    }
    const std::string ascii[] = {
        "a", "Z", " ", "\\", "~", "0", "\t", "\r\n", "\r", "\n", "abcdefghijklmnopqrstuvwxyz0123456789"};
    std::mt19937 rng(20240217);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int chars = 1 + int(rng() % 400);
        for (int i = 0; i < chars; ++i) {
            const unsigned pick = rng() % 10;
            text += pick < 6 ? pool[rng() % pool.size()] : ascii[rng() % std::size(ascii)];
        }
        // In Shift_JIS-2004, glibc's 0x5C and 0x7E are YEN SIGN and OVERLINE.
        std::string glibcText = text;
        if (variant == Variant::ShiftJis2004) {
            for (std::size_t at; (at = glibcText.find('\\')) != std::string::npos;)
                glibcText.replace(at, 1, "¥");
            for (std::size_t at; (at = glibcText.find('~')) != std::string::npos;)
                glibcText.replace(at, 1, "‾");
        }
        std::string bytes;
        QVERIFY(mineEncode(variant, text, bytes));
        if (iso) {
            std::string readBack;
            QVERIFY(glibc("UTF-8", glibcName(variant), bytes, readBack));
            QVERIFY(readBack == text);
        } else {
            std::string expected;
            QVERIFY(glibc(glibcName(variant), "UTF-8", glibcText, expected));
            QVERIFY2(bytes == expected, hex(text).c_str());
        }
        std::string back;
        document::Breaks breaks;
        QVERIFY(jis::decode(variant, bytes, back, breaks));
        // Line ends come back as CR LF.
        std::string crLf;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                crLf += "\r\n";
                ++i;
            } else if (text[i] == '\r' || text[i] == '\n') {
                crLf += "\r\n";
            } else {
                crLf += text[i];
            }
        }
        QVERIFY2(back == crLf, hex(text).c_str());
    }
}

void Jisx0213Test::codePointFamilies_data()
{
    // clang-format off
    QTest::addColumn<int>("which");  // an Encoding, or 100 + a Variant
    QTest::newRow("CP932") << int(document::Encoding::Cp932);
    QTest::newRow("EUC-JP") << int(document::Encoding::EucJp);
    QTest::newRow("ISO-2022-JP") << int(document::Encoding::Iso2022Jp);
    QTest::newRow("UTF-8") << int(document::Encoding::Utf8);
    QTest::newRow("UTF-16LE") << int(document::Encoding::Utf16LE);
    QTest::newRow("Shift_JIS-2004") << 100 + int(Variant::ShiftJis2004);
    QTest::newRow("EUC-JIS-2004") << 100 + int(Variant::EucJis2004);
    QTest::newRow("ISO-2022-JP-2004") << 100 + int(Variant::Iso2022Jp2004);
    // clang-format on
}

// The exported families against what the codecs do: a family is listed exactly where both its
// members are written as the same bytes, and those bytes read as the listed member; a family not
// listed has two codes, each read as its own member.
void Jisx0213Test::codePointFamilies()
{
    QFETCH(int, which);
    const bool jisx = which >= 100;
    const auto encoding = static_cast<document::Encoding>(which);
    const auto variant = static_cast<Variant>(which - 100);
    const auto shared = jisx ? document::sharedForms(variant) : document::sharedForms(encoding);
    // Decoding goes through the whole file reader for the old encodings; 胤 in front keeps EUC-JP
    // bytes from reading as CP932.
    auto write = [&](char32_t u, std::string &bytes) {
        if (jisx)
            return mineEncode(variant, utf8({u}), bytes);
        document::FileFormat format;
        format.encoding = encoding;
        format.bom = encoding == document::Encoding::Utf16LE;
        const auto r = document::encodeDocument(utf8({u}), format);
        bytes = r.bytes;
        return r.ok();
    };
    auto read = [&](const std::string &bytes) -> std::string {
        std::string text;
        if (jisx)
            return mineDecode(variant, bytes, text) ? text : "?";
        const bool euc = encoding == document::Encoding::EucJp;
        const auto r = document::decodeFile(euc ? "\xB0\xFD" + bytes : bytes);
        if (!r.ok || r.format.encoding != encoding)
            return "?";
        text = r.text.substr(euc ? 3 : 0);
        return text.substr(0, text.size() - 2);
    };
    std::size_t listed = 0;
    for (const document::CodePointFamily &family : document::kCodePointFamilies) {
        std::string jisBytes, otherBytes;
        QVERIFY(write(family.jis, jisBytes));
        QVERIFY(write(family.other, otherBytes));
        const bool same = jisBytes == otherBytes;
        const bool isListed = listed < shared.size()
                              && (shared[listed] == document::SharedForm{family.jis, family.other}
                                  || shared[listed] == document::SharedForm{family.other, family.jis});
        QCOMPARE(isListed, same);
        if (same) {
            QCOMPARE(qb(read(jisBytes)), qb(utf8({shared[listed].read})));
            ++listed;
        } else {
            QCOMPARE(qb(read(jisBytes)), qb(utf8({family.jis})));
            QCOMPARE(qb(read(otherBytes)), qb(utf8({family.other})));
        }
    }
    QCOMPARE(listed, shared.size());
}

// CP932 reads Shift_JIS-2004's plane 2 (lead bytes 0xF0-0xF9) as user-defined characters: the
// mark that a CP932 reading might be Shift_JIS-2004.
void Jisx0213Test::privateUseMarksShiftJis2004ReadAsCp932()
{
    const struct {
        const char *text;
        bool privateUse;
    } texts[] = {
        {"", false},       {"abc 日本語", false}, {"\uE000", true},     {"a\uEFFF", true},
        {"\uF000b", true}, {"\uF8FF", true},      {"\uF900 豈", false}, {"～￠", false},
    };
    for (const auto &t : texts)
        QVERIFY2(jis::hasPrivateUse(t.text) == t.privateUse, hex(t.text).c_str());
    // Long texts are scanned 16 bytes at a time, each with the byte after it: a character at
    // every offset, also one whose lead ends a block; the neighbours just outside the area and
    // the common EF characters (ｱ, ～) are no hit anywhere.
    for (std::size_t at = 0; at < 40; ++at) {
        for (const auto &t : {std::pair("\uE000", true), std::pair("\uEFFF", true), std::pair("\uF8FF", true),
                              std::pair("\uF900", false), std::pair("\uD7FF", false), std::pair("ｱ～", false)}) {
            const std::string text = std::string(at, 'a') + t.first + std::string(40 - at, 'b') + "日本";
            QVERIFY2(jis::hasPrivateUse(text) == t.second, hex(text).c_str());
        }
    }

    // 丂 (plane 2, row 1) and 俱 in Shift_JIS-2004.
    const std::string file = "\x93\xFA\x96\x7B\xF0\x41\x88\x9F\r\n";
    std::string cp932;
    document::Breaks breaks;
    document::cp932::FormMap forms;
    QVERIFY(document::cp932::decode(file, cp932, breaks, forms, false) == document::cp932::DecodeStatus::Ok);
    QVERIFY(jis::hasPrivateUse(cp932));
    std::string sjis;
    QVERIFY(jis::decode(Variant::ShiftJis2004, file, sjis, breaks));
    QCOMPARE(qb(sjis), QByteArray("日本丂亜\r\n"));
    QVERIFY(!jis::hasPrivateUse(sjis));
    // A plain Shift_JIS file has none.
    std::string plain;
    QVERIFY(document::cp932::decode("\x93\xFA\x96\x7B\x81\x60", plain, breaks, forms, false)
            == document::cp932::DecodeStatus::Ok);
    QVERIFY(!jis::hasPrivateUse(plain));
}

void Jisx0213Test::pythonSamples_data()
{
    // clang-format off
    QTest::addColumn<QString>("name");
    QTest::addColumn<Variant>("variant");
    QTest::newRow("euc_jisx0213") << "euc_jisx0213" << Variant::EucJis2004;
    QTest::newRow("shift_jisx0213") << "shift_jisx0213" << Variant::ShiftJis2004;
    // JIS X 0208 text: the same bytes in the 2004 encodings.
    QTest::newRow("iso2022_jp") << "iso2022_jp" << Variant::Iso2022Jp2004;
    QTest::newRow("euc_jp") << "euc_jp" << Variant::EucJis2004;
    QTest::newRow("shift_jis") << "shift_jis" << Variant::ShiftJis2004;
    // clang-format on
}

void Jisx0213Test::pythonSamples()
{
    QFETCH(QString, name);
    QFETCH(Variant, variant);
    QFile legacy(kCjkDir + "/" + name + ".txt");
    QFile twin(kCjkDir + "/" + name + "-utf8.txt");
    if (!legacy.exists())
        QSKIP("Python's CJK codec samples are missing: apt-get install libpython3.11-testsuite");
    QVERIFY(legacy.open(QIODevice::ReadOnly));
    QVERIFY(twin.open(QIODevice::ReadOnly));
    const std::string file = legacy.readAll().toStdString();
    const QByteArray expected = twin.readAll().replace("\n", "\r\n");
    std::string text;
    document::Breaks breaks;
    QVERIFY(jis::decode(variant, file, text, breaks));
    QCOMPARE(qb(text), expected);
    QVERIFY(breaks.lf > 0);
    QCOMPARE(breaks.crLf + breaks.cr, std::size_t(0));
    std::string back;
    QVERIFY(mineEncode(variant, text, back, LineEnd::Lf));
    QCOMPARE(qb(back), qb(file));
}

QTEST_GUILESS_MAIN(Jisx0213Test)
#include "jisx0213_test.moc"
