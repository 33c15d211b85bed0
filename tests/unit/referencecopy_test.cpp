// The reference copy of a text taken in pieces, with some pieces' blocks digested elsewhere.
#include "document/ReferenceCopy.h"

#include <QtTest>

#include <string>
#include <vector>

using document::ReferenceCopy;

namespace {
constexpr std::size_t B = ReferenceCopy::kBlockBytes;

// The same bytes on every run, and a shorter text is the beginning of a longer one. The top byte
// of x is taken because the low bits of such a generator repeat after a short period.
std::string textOf(std::size_t bytes)
{
    std::string s(bytes, '\0');
    unsigned x = 12345;
    for (char &c : s) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    return s;
}
}  // namespace

// Lets QTest carry the vector as a data column; it has to stand outside any namespace.
Q_DECLARE_METATYPE(std::vector<std::size_t>)

class ReferenceCopyTest : public QObject {
    Q_OBJECT
private slots:
    void piecesGiveTheWholeTextsCopy_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<std::vector<std::size_t>>("cuts");  // where pieces end, before the last
        QTest::addColumn<int>("blocks");  // 0: digested here; 1: blocks made for the place; 2: for a wrong place
        for (int blocks = 0; blocks < 3; ++blocks) {
            const QByteArray how = QByteArray::number(blocks);
            QTest::newRow("empty/" + how) << 0 << std::vector<std::size_t>{} << blocks;
            QTest::newRow("shorter than a block/" + how) << 100 << std::vector<std::size_t>{40} << blocks;
            QTest::newRow("one block whole/" + how) << int(B) << std::vector<std::size_t>{} << blocks;
            QTest::newRow("a piece per block/" + how) << int(3 * B) << std::vector<std::size_t>{B, 2 * B} << blocks;
            // The pieces are B - 1, 2, 2B + 4, 1 and 2B + 11 bytes long: one ends just short of a
            // block, the next straddles its end, and one is a single byte inside a block.
            QTest::newRow("pieces across blocks/" + how)
                << int(5 * B + 17) << std::vector<std::size_t>{B - 1, B + 1, 3 * B + 5, 3 * B + 6} << blocks;
            // The two equal cuts make the second piece empty, in the middle of a block.
            QTest::newRow("an empty piece/" + how) << int(2 * B + 3) << std::vector<std::size_t>{B + 3, B + 3} << blocks;
        }
    }
    void piecesGiveTheWholeTextsCopy()
    {
        QFETCH(int, bytes);
        QFETCH(std::vector<std::size_t>, cuts);
        QFETCH(int, blocks);
        const std::string text = textOf(std::size_t(bytes));
        // The end of the text is the last cut, so the empty text still gets one piece, of no
        // bytes.
        cuts.push_back(text.size());
        ReferenceCopy::Taking taking;
        // What a failed candidate left is forgotten.
        taking.add("something else");
        taking.reset();
        std::size_t at = 0;
        for (std::size_t end : cuts) {
            // With blocks at 2, the digests are made for at + 1 although the piece starts at at;
            // the finished copy must be right all the same.
            const std::string_view piece = std::string_view(text).substr(at, end - at);
            if (blocks == 0)
                taking.add(piece);
            else
                taking.add(piece, ReferenceCopy::blocksOf(piece, blocks == 1 ? at : at + 1));
            at = end;
        }
        const ReferenceCopy copy = taking.copy();
        QCOMPARE(copy.size(), text.size());
        QVERIFY(copy == ReferenceCopy(text));
        QVERIFY(copy.matches(text));
    }

    // Any byte, the order of the blocks and the length count.
    void anotherTextDoesNotMatch()
    {
        const std::string text = textOf(3 * B);
        const ReferenceCopy copy(text);
        std::string changed = text;
        // One flipped bit in the second block, with the length unchanged.
        changed[B + 7] ^= 1;
        QVERIFY(!copy.matches(changed));
        // The first two blocks change places and the third stays, so length and block contents are
        // the same and only the order differs.
        const std::string swapped = text.substr(B, B) + text.substr(0, B) + text.substr(2 * B);
        QVERIFY(!copy.matches(swapped));
        // A zero byte more must count, even though it would look like padding at the end of a last
        // block.
        QVERIFY(!(ReferenceCopy(text + '\0') == copy));
        QVERIFY(!(ReferenceCopy(std::string(B, 'a')) == ReferenceCopy(std::string(B, 'b'))));
    }
};

QTEST_GUILESS_MAIN(ReferenceCopyTest)
#include "referencecopy_test.moc"
