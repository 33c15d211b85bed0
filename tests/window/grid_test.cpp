// The edit area's fixed-pitch grid, measured where Scintilla places the characters in the real
// window: every character takes whole columns, the full-width ones of JIS X 0208 two, and the
// kanji beyond the edit area's face are drawn from its fallback, not as empty boxes.
// Run twice by CTest: as set up, and under a Japanese locale, where fontconfig resolves each
// script's font by that script's language.
#include "TestMain.h"
#include "WindowHarness.h"

#include <QImage>
#include <cmath>
#include <iconv.h>
#include <initializer_list>
#include <set>
#include <string>
#include <unicode/uchar.h>
#include <utility>
#include <vector>

namespace {

using Sci = QsciScintillaBase;

// Every two-byte character of an encoding, as UTF-8, through glibc's iconv.
std::vector<std::string> doubleByteCharacters(const char *encoding, const std::vector<int> &leads,
                                              const std::vector<int> &trails)
{
    std::vector<std::string> out;
    iconv_t cd = iconv_open("UTF-8", encoding);
    if (cd == iconv_t(-1))
        return out;
    for (int lead : leads) {
        for (int trail : trails) {
            char in[2] = {char(lead), char(trail)}, buf[16];
            char *ip = in, *op = buf;
            size_t il = 2, ol = sizeof buf;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && iconv(cd, nullptr, nullptr, &op, &ol) != size_t(-1))
                out.emplace_back(buf, size_t(op - buf));
        }
    }
    iconv_close(cd);
    return out;
}

std::vector<int> bytes(std::initializer_list<std::pair<int, int>> ranges)
{
    std::vector<int> out;
    for (auto [from, to] : ranges)
        for (int b = from; b <= to; ++b)
            out.push_back(b);
    return out;
}

// JIS X 0213's 11,233 characters, by glibc's table (Shift_JISX0213).
std::vector<std::string> jisX0213()
{
    return doubleByteCharacters("SHIFT_JISX0213", bytes({{0x81, 0x9F}, {0xE0, 0xFC}}),
                                bytes({{0x40, 0x7E}, {0x80, 0xFC}}));
}

std::set<std::string> jisX0208()
{
    const auto chars = doubleByteCharacters("EUC-JP", bytes({{0xA1, 0xFE}}), bytes({{0xA1, 0xFE}}));
    return {chars.begin(), chars.end()};
}

bool zeroWidth(const std::string &utf8)
{
    const uint cp = QString::fromStdString(utf8).toUcs4().value(0);
    const auto type = u_charType(UChar32(cp));
    return type == U_NON_SPACING_MARK || type == U_FORMAT_CHAR;
}

struct Grid {
    WindowHarness h;
    EditArea &e = h.edit();
    double half = 0;

    explicit Grid(const std::string &text)
    {
        h.setText(text);
        // Ten letters, so that a half-width column of a fractional pixel count shows.
        half = e.SendScintilla(Sci::SCI_TEXTWIDTH, 0UL, "MMMMMMMMMM") / 10.0;
    }
    double x(long bytePos) const { return double(e.SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0UL, bytePos)); }
};

}  // namespace

class GridTest : public QObject {
    Q_OBJECT
private slots:
    void widths_data()
    {
        // clang-format off
        QTest::addColumn<QString>("character");
        QTest::addColumn<int>("columns");
        const struct {
            const char *name, *character;
            int columns;
        } rows[] = {
            {"ASCII letter", "a", 1},
            {"ASCII digit", "0", 1},
            {"half-width katakana", "ｱ", 1},
            {"hiragana", "あ", 2},
            {"kanji", "漢", 2},
            {"Greek alpha", "α", 2},
            {"Greek capital omega", "Ω", 2},
            {"Greek mu", "μ", 2},
            {"Cyrillic zhe", "Ж", 2},
            {"box drawing", "─", 2},
            {"box drawing cross", "┼", 2},
            {"reference mark", "※", 2},
            {"bracket", "【", 2},
            {"full-width tilde", "～", 2},
            {"wave dash", "〜", 2},
            {"circled digit (CP932)", "①", 2},
            {"Latin with accent (JIS X 0213)", "é", 1},
            {"kana with semi-voiced mark (two code points)", "か゚", 2},
            {"JIS X 0213 kanji", "俱", 2},
            {"JIS X 0213 plane-2 kanji", "𩸽", 2},
            {"kanji outside JIS X 0213", "𠮷", 2},
        };
        for (const auto &r : rows)
            QTest::newRow(r.name) << QString::fromUtf8(r.character) << r.columns;
        // clang-format on
    }

    // Eight in a row, between ASCII letters, so that a fraction of a column adds up to pixels.
    void widths()
    {
        QFETCH(QString, character);
        QFETCH(int, columns);
        constexpr int n = 8;
        Grid g("a" + character.repeated(n).toStdString() + "a");
        const long start = 1, end = start + long(character.toUtf8().size()) * n;
        const double drawn = g.x(end) - g.x(start);
        QVERIFY2(std::abs(drawn - n * columns * g.half) <= 1.0,
                 qPrintable(QStringLiteral("%1 columns of %2 px drawn in %3 px: %4 columns each")
                                .arg(n * columns)
                                .arg(g.half)
                                .arg(drawn)
                                .arg(drawn / g.half / n)));
        QVERIFY(std::abs(g.x(end + 1) - g.x(end) - g.half) <= 1.0);
    }

    void everyJisX0213CharacterOnTheGrid()
    {
        const auto chars = jisX0213();
        QCOMPARE(int(chars.size()), 11233);
        const auto jis0208 = jisX0208();
        QVERIFY(jis0208.size() > 6800);
        constexpr size_t perLine = 64;
        std::string text;
        for (size_t i = 0; i < chars.size(); ++i)
            text += chars[i] + (i % perLine == perLine - 1 ? "\r\n" : "");
        Grid g(text);
        QStringList offGrid;
        long pos = 0;
        double lineStart = 0, columns = 0;
        for (size_t i = 0; i < chars.size(); ++i) {
            if (i % perLine == 0) {
                pos = g.e.SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)(i / perLine));
                lineStart = g.x(pos);
                columns = 0;
            }
            const long next = pos + long(chars[i].size());
            const double cells = (g.x(next) - g.x(pos)) / g.half;
            const long whole = std::lround(cells);
            columns += double(whole);
            // Combining marks sit on the character before; JIS X 0208's characters are the
            // full-width ones, but for the minus sign U+2212, which the face draws half-width
            // (CP932 files give its full-width form U+FF0D); the rest take one column or two.
            bool expected = whole == 1 || whole == 2;
            if (zeroWidth(chars[i]))
                expected = whole == 0;
            else if (jis0208.count(chars[i]) && chars[i] != "\u2212")
                expected = whole == 2;
            if (!expected || std::abs(cells - double(whole)) > 1.0 / g.half + 1e-9
                || std::abs(g.x(next) - lineStart - columns * g.half) > 1.0)
                offGrid
                    << QStringLiteral("%1 (%2 columns)").arg(QString::fromStdString(chars[i])).arg(cells, 0, 'f', 2);
            pos = next;
        }
        QVERIFY2(offGrid.isEmpty(),
                 qPrintable(QString::number(offGrid.size()) + " off the grid: " + offGrid.mid(0, 40).join(", ")));
    }

    // Each kanji is drawn with ink of its own in two columns, unlike a character that no font
    // has, which comes out as the face's empty box.
    void kanjiBeyondTheFaceDrawn_data()
    {
        // clang-format off
        QTest::addColumn<QString>("character");
        QTest::newRow("JIS X 0213 kanji") << QStringLiteral("俱");
        QTest::newRow("JIS X 0213 plane-2 kanji") << QStringLiteral("𩸽");
        QTest::newRow("kanji outside JIS X 0213") << QStringLiteral("𠮷");
        // clang-format on
    }

    void kanjiBeyondTheFaceDrawn()
    {
        QFETCH(QString, character);
        const QString missing = QString::fromUcs4(U"\U0010FFFD");
        Grid g((character + missing).toStdString());
        g.e.SendScintilla(Sci::SCI_SETCARETSTYLE, (unsigned long)Sci::CARETSTYLE_INVISIBLE);
        g.e.viewport()->repaint();
        const QImage shot = g.e.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const long mid = long(character.toUtf8().size()), end = mid + long(missing.toUtf8().size());
        const int height = int(g.e.SendScintilla(Sci::SCI_TEXTHEIGHT, 0UL));
        const auto cell = [&](long from, long to) {
            return shot.copy(int(g.x(from)), 0, int(g.x(to) - g.x(from)), height);
        };
        const QImage drawn = cell(0, mid), box = cell(mid, end);
        QCOMPARE(double(drawn.width()), 2 * g.half);
        const QRgb paper = shot.pixel(shot.width() - 1, shot.height() - 1);
        int ink = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                ink += drawn.pixel(x, y) != paper;
        QVERIFY2(ink > drawn.width() * drawn.height() / 20, qPrintable(QString::number(ink)));
        QVERIFY2(drawn != box, "drawn as the empty box");
    }
};

NUKA_TEST_MAIN(GridTest)
#include "grid_test.moc"
