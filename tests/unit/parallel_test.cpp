// Work spread over cores comes back whole and in order, on threads kept between calls, and a
// large search in pieces finds exactly what one scan finds.
#include "change/ChangeRun.h"
#include "platform/Parallel.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The threads that ran a crew of n, each held until all n had started, so that n differ.
std::set<std::thread::id> crewThreads(std::size_t n)
{
    std::mutex mutex;
    std::condition_variable all;
    std::set<std::thread::id> ids;
    // Every thread of the crew runs this same body. The lambda refers to the locals above, so the
    // join below has to come before ids is returned.
    parallel::Crew crew(n, [&] {
        std::unique_lock lock(mutex);
        ids.insert(std::this_thread::get_id());
        all.notify_all();
        // The wait gives up the mutex, which lets the next thread record its id. Without this
        // hold, one quick thread could finish and serve the crew twice, and the set would come out
        // smaller than n. After ten seconds it gives up, so a missing thread shows as a wrong
        // count in the caller instead of a hang.
        all.wait_for(lock, std::chrono::seconds(10), [&] { return ids.size() == n; });
    });
    crew.join();
    return ids;
}
}  // namespace

class ParallelTest : public QObject {
    Q_OBJECT
private slots:
    void everyPartOnce()
    {
        // Atomic because parts run at the same time. A part left out would leave 0 here, and one
        // run twice would leave 2.
        std::vector<std::atomic<int>> hits(1000);
        parallel::forEach(hits.size(), [&](std::size_t i) { ++hits[i]; });
        for (const auto &h : hits)
            QCOMPARE(h.load(), 1);
        // The exception is thrown inside a part but has to come out of forEach itself, on the
        // thread that called it.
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
                // Counted after the sleep, so made is the number of parts finished, not started.
                ++made;
                return i * i;
            },
            [&](std::size_t i, std::size_t square) {
                // When part i is used, parts 0 to i are finished, so the difference is at least 1:
                // with part 10 in use and 13 made, it is 3, two parts ahead. Neither this update
                // nor the push_back below takes a lock, so both rely on these calls coming one at
                // a time.
                mostAhead = std::max(mostAhead.load(), made.load() - int(i));
                used.push_back(square);
                return true;
            });
        QVERIFY(all);
        QCOMPARE(used.size(), std::size_t(200));
        for (std::size_t i = 0; i < used.size(); ++i)
            QCOMPARE(used[i], i * i);
        // A difference of 4 means three finished results waiting behind the one in use. Without
        // such a bound, a slow consumer would let results pile up in memory.
        QVERIFY2(mostAhead <= 4, qPrintable(QString::number(mostAhead)));
    }

    void stopsWhenToldAndPassesFailures()
    {
        std::vector<std::size_t> used;
        const bool all = parallel::inOrder<std::size_t>(
            100, 4, [](std::size_t i) { return i; },
            [&](std::size_t i, std::size_t) {
                used.push_back(i);
                // The index is stored before the answer is given, so the part that says stop
                // counts as used: 0 to 9, ten in all.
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
        // Parts 0 to 19 were used. Later parts may well have been finished by then, but none of
        // them may reach the consumer.
        QCOMPARE(used.size(), std::size_t(20));
    }

    void threadsAreKeptBetweenCalls()
    {
        const std::set<std::thread::id> first = crewThreads(4);
        QCOMPARE(first.size(), std::size_t(4));
        QVERIFY(!first.count(std::this_thread::get_id()));
        // The whole sets are compared, so the second crew must run on the same four threads, not
        // merely on four.
        QCOMPARE(crewThreads(4), first);
        // One that is still busy is not handed more work: another thread takes it.
        std::promise<void> release;
        // The task holds its own copy of the shared future, because it may still be waking up when
        // this function has returned and the promise is gone.
        std::shared_future<void> released = release.get_future().share();
        std::promise<std::thread::id> busy;
        parallel::detach([&busy, released] {
            busy.set_value(std::this_thread::get_id());
            released.wait();
        });
        // Blocks until the task is really running, so its thread is certainly occupied when the
        // next crew is asked for.
        const std::thread::id held = busy.get_future().get();
        QVERIFY(held != std::this_thread::get_id());
        QVERIFY(!crewThreads(4).count(held));
        // If a check above fails, the function returns before this line; destroying the promise
        // then makes the future ready, so the waiting thread is let go in that case too.
        release.set_value();
    }

    // A child process has none of its parent's threads: work there still gets done.
    void workGetsDoneInAForkedChild()
    {
        // Makes sure that the parent has kept threads before the fork. The child then starts with
        // a copy of the memory that describes them, but fork carries over only the calling thread.
        QCOMPARE(crewThreads(3).size(), std::size_t(3));
        const pid_t pid = ::fork();
        // The child reports through its exit code alone: 0 when the indices 0 to 63 add up to 2016
        // and a crew of three really had three threads. It leaves by _exit so that it does not go
        // on with the rest of the test run.
        if (pid == 0) {
            std::atomic<int> sum{0};
            parallel::forEach(64, [&](std::size_t i) { sum += int(i); });
            ::_exit(sum == 64 * 63 / 2 && crewThreads(3).size() == 3 ? 0 : 1);
        }
        QVERIFY(pid > 0);
        int status = 0;
        // Longer than the ten seconds crewThreads may wait, so a child that merely lacks a thread
        // can still exit with 1 rather than be killed here.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                QFAIL("the child's work never finished");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    // Over 8 MB the search goes in pieces; occurrences next to the pieces' ends included.
    void searchInPiecesFindsWhatOneScanFinds_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("needle");
        QTest::newRow("two letters") << QByteArray("ab");
        QTest::newRow("one letter") << QByteArray("a");
        QTest::newRow("overlapping itself") << QByteArray("aa");
        // The text has CR only in front of LF, so each match ends between the two bytes of a line
        // ending.
        QTest::newRow("ends with CR") << QByteArray("b\r");
        QTest::newRow("Japanese") << QByteArray("あい");
        QTest::newRow("with LF: one scan") << QByteArray("a\r\nb");
        // clang-format on
    }
    void searchInPiecesFindsWhatOneScanFinds()
    {
        QFETCH(QByteArray, needle);
        // A fixed seed gives the same text on every run, so a failure can be repeated.
        std::mt19937 rng(99);
        const char *const alphabet[] = {"a", "b", "あ", "い", "\r\n", "x"};
        std::string text;
        while (text.size() < (20u << 20))
            text += alphabet[rng() % std::size(alphabet)];
        const std::string_view n(needle.constData(), std::size_t(needle.size()));
        std::vector<std::size_t> expected;
        // Goes on after the end of each match, so matches never overlap: "aa" in "aaaa" is found
        // at 0 and 2, not at 1.
        for (std::size_t p = text.find(n); p != std::string::npos; p = text.find(n, p + n.size()))
            expected.push_back(p);
        // Keeps the comparison below from passing on a text with few or no matches.
        QVERIFY(expected.size() > 1000);
        QVERIFY(change::findOccurrences(text, n).matches == expected);
    }
};

QTEST_GUILESS_MAIN(ParallelTest)
#include "parallel_test.moc"
