// Which occurrences of a run go into the edit area together as one change.
#include "change/RunCommand.h"

#include <QtTest>

#include <vector>

Q_DECLARE_METATYPE(std::vector<std::size_t>)

class RunGroupsTest : public QObject {
    Q_OBJECT
private slots:
    void groupEnd_data()
    {
        // clang-format off
        QTest::addColumn<std::vector<std::size_t>>("matches");
        QTest::addColumn<int>("joinBelow");
        QTest::addColumn<int>("pieceBytes");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("end");
        // Needle of 2 bytes throughout; gaps are the unchanged bytes between two occurrences.
        const std::vector<std::size_t> gaps0_3_4{0, 2, 7, 13};  // gaps 0, 3, 4
        QTest::newRow("gap below the limit joins") << gaps0_3_4 << 4 << 100 << 0 << 3;
        QTest::newRow("gap at the limit does not") << gaps0_3_4 << 4 << 100 << 2 << 3;
        QTest::newRow("limit above every gap joins all") << gaps0_3_4 << 5 << 100 << 0 << 4;
        // Even a gap of 0 is not below 0, so a limit of 0 joins nothing.
        QTest::newRow("adjacent occurrences stay apart at 0") << gaps0_3_4 << 0 << 100 << 0 << 1;
        // Occurrences 0 to 2 span bytes 0 to 9, exactly the limit; the fourth would stretch the
        // piece to 15.
        QTest::newRow("piece just fits") << gaps0_3_4 << 100 << 9 << 0 << 3;
        QTest::newRow("piece one byte too long") << gaps0_3_4 << 100 << 8 << 0 << 2;
        // The result is always past first, even when one occurrence exceeds the limit; otherwise a
        // caller stepping from group to group would never advance.
        QTest::newRow("an occurrence longer than a piece is one") << gaps0_3_4 << 100 << 1 << 1 << 2;
        QTest::newRow("the last one") << gaps0_3_4 << 100 << 100 << 3 << 4;
        // clang-format on
    }
    void groupEnd()
    {
        QFETCH(std::vector<std::size_t>, matches);
        QFETCH(int, joinBelow);
        QFETCH(int, pieceBytes);
        QFETCH(int, first);
        QFETCH(int, end);
        const change::ChangePlan plan{matches};
        const change::Handover how{std::size_t(joinBelow), std::size_t(pieceBytes)};
        // The result is the index one past the group's last occurrence, and the 2 is the needle's
        // length.
        QCOMPARE(change::groupEnd(plan, std::size_t(first), 2, how), std::size_t(end));
    }

    void theFixedWays()
    {
        // Two adjacent occurrences and one gap of almost 16 MiB: kOneSpan must join across the
        // large gap, and kEachOccurrence must split even the adjacent pair.
        const change::ChangePlan plan{{0, 2, 1000, 1 << 24, (1 << 24) + 3}};
        QCOMPARE(change::groupEnd(plan, 0, 2, change::kOneSpan), std::size_t(5));
        for (std::size_t i = 0; i < 5; ++i)
            QCOMPARE(change::groupEnd(plan, i, 2, change::kEachOccurrence), i + 1);
    }
};

QTEST_GUILESS_MAIN(RunGroupsTest)
#include "rungroups_test.moc"
