// Work spread over cores comes back whole and in order, and a large search in pieces finds
// exactly what one scan finds.
#include "change/ChangeRun.h"
#include "platform/Parallel.h"

#include <QtTest>

#include <atomic>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class ParallelTest : public QObject {
    Q_OBJECT
private slots:
    void everyPartOnce()
    {
        std::vector<std::atomic<int>> hits(1000);
        parallel::forEach(hits.size(), [&](std::size_t i) { ++hits[i]; });
        for (const auto &h : hits)
            QCOMPARE(h.load(), 1);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, parallel::forEach(50, [](std::size_t i) {
                                     if (i == 17)
                                         throw std::runtime_error("part 17");
                                 }));
    }

    void resultsInOrderAndNotTooFarAhead()
    {
        std::atomic<int> made{0};
        std::atomic<int> mostAhead{0};
        std::vector<std::size_t> used;
        const bool all = parallel::inOrder<std::size_t>(
            200, 3,
            [&](std::size_t i) {
                // Later parts sooner, so that results come in out of order.
                std::this_thread::sleep_for(std::chrono::microseconds((200 - i) % 7 * 100));
                ++made;
                return i * i;
            },
            [&](std::size_t i, std::size_t square) {
                mostAhead = std::max(mostAhead.load(), made.load() - int(i));
                used.push_back(square);
                return true;
            });
        QVERIFY(all);
        QCOMPARE(used.size(), std::size_t(200));
        for (std::size_t i = 0; i < used.size(); ++i)
            QCOMPARE(used[i], i * i);
        QVERIFY2(mostAhead <= 4, qPrintable(QString::number(mostAhead)));
    }

    void stopsWhenToldAndPassesFailures()
    {
        std::vector<std::size_t> used;
        const bool all = parallel::inOrder<std::size_t>(
            100, 4, [](std::size_t i) { return i; },
            [&](std::size_t i, std::size_t) {
                used.push_back(i);
                return i < 9;
            });
        QVERIFY(!all);
        QCOMPARE(used.size(), std::size_t(10));
        // A part that fails fails the call at its turn, after the parts before it were used.
        used.clear();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, parallel::inOrder<std::size_t>(
                                                         100, 4,
                                                         [](std::size_t i) {
                                                             if (i == 20)
                                                                 throw std::runtime_error("part 20");
                                                             return i;
                                                         },
                                                         [&](std::size_t i, std::size_t) {
                                                             used.push_back(i);
                                                             return true;
                                                         }));
        QCOMPARE(used.size(), std::size_t(20));
    }

    // Over 8 MB the search goes in pieces; occurrences next to the pieces' ends included.
    void searchInPiecesFindsWhatOneScanFinds_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("needle");
        QTest::newRow("two letters") << QByteArray("ab");
        QTest::newRow("one letter") << QByteArray("a");
        QTest::newRow("overlapping itself") << QByteArray("aa");
        QTest::newRow("ends with CR") << QByteArray("b\r");
        QTest::newRow("Japanese") << QByteArray("あい");
        QTest::newRow("with LF: one scan") << QByteArray("a\r\nb");
        // clang-format on
    }
    void searchInPiecesFindsWhatOneScanFinds()
    {
        QFETCH(QByteArray, needle);
        std::mt19937 rng(99);
        const char *const alphabet[] = {"a", "b", "あ", "い", "\r\n", "x"};
        std::string text;
        while (text.size() < (20u << 20))
            text += alphabet[rng() % std::size(alphabet)];
        const std::string_view n(needle.constData(), std::size_t(needle.size()));
        std::vector<std::size_t> expected;
        for (std::size_t p = text.find(n); p != std::string::npos; p = text.find(n, p + n.size()))
            expected.push_back(p);
        QVERIFY(expected.size() > 1000);
        QVERIFY(change::findOccurrences(text, n).matches == expected);
    }
};

QTEST_GUILESS_MAIN(ParallelTest)
#include "parallel_test.moc"
