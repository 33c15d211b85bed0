// The reserve of address space that lets an edit finish when memory runs out halfway, and the
// block handed to one allocation of a chosen size; under a real address-space limit too.
#include "FailingAllocations.h"
#include "platform/Memory.h"

#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr std::size_t MiB = std::size_t(1) << 20;

struct Freed {
    void operator()(char *p) const { ::operator delete(p); }
};
// An explicit call: the compiler may leave out a new-expression whose memory goes unused.
std::unique_ptr<char, Freed> allocate(std::size_t bytes)
{
    auto *p = static_cast<char *>(::operator new(bytes));
    *static_cast<volatile char *>(p) = 1;
    return std::unique_ptr<char, Freed>(p);
}

// Runs f in a child process whose address space is limited to what it uses now plus `room`;
// returns the child's exit code (0 when f returned true).
int inLimitedChild(std::size_t room, bool (*f)())
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        long pages = 0;
        if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const rlim_t now = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE));
        const rlimit limit{now + room, now + room};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(3);
        ::_exit(f() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
}  // namespace

class MemoryTest : public QObject {
    Q_OBJECT
private slots:
    void aCommitUsesTheReserveOnlyOnce()
    {
        QVERIFY(memory::holdReserve(64 * MiB));
        QVERIFY(memory::reserveHeld() >= 64 * MiB);
        failing::Allocations failing(MiB, 0, failing::Mode::UntilReserveGiven);
        // Outside a commit a failed allocation fails, and the reserve stays.
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, allocate(2 * MiB));
        QVERIFY(memory::reserveHeld() >= 64 * MiB);
        {
            memory::Commit commit;
            QVERIFY(allocate(2 * MiB) != nullptr);
        }
        QCOMPARE(memory::reserveHeld(), std::size_t(0));
        // Taken back for the next edit.
        QVERIFY(memory::holdReserve(64 * MiB));
    }

    void aCommitWithoutReserveFails()
    {
        failing::Allocations failing(MiB, 0, failing::Mode::Always);
        memory::Commit commit;
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, allocate(2 * MiB));
    }

    void theProvidedBlockGoesToItsSize()
    {
        memory::Provided block(3 * MiB);
        QVERIFY(!block.taken());
        auto other = allocate(3 * MiB + 1);
        QVERIFY(!block.taken());
        {
            // Even while memory has run out: the block is already there.
            failing::Allocations failing(MiB, 0);
            auto mine = allocate(3 * MiB);
            QVERIFY(block.taken());
        }
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, [] {
            failing::Allocations failing(MiB, 0);
            memory::Provided none(3 * MiB);
        }());
    }

    // A large block comes with its pages already there: the component fills all of it at once.
    void aLargeProvidedBlockIsResident()
    {
        const std::size_t size = 40 * MiB;
        memory::Provided block(size);
        auto mine = allocate(size);
        QVERIFY(block.taken());
        const long page = ::sysconf(_SC_PAGESIZE);
        const auto begin = (reinterpret_cast<std::uintptr_t>(mine.get()) + page - 1) & ~std::uintptr_t(page - 1);
        const std::size_t pages = (size - (begin - reinterpret_cast<std::uintptr_t>(mine.get()))) / page;
        std::vector<unsigned char> resident(pages);
        QCOMPARE(::mincore(reinterpret_cast<void *>(begin), pages * page, resident.data()), 0);
        QCOMPARE(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }),
                 std::ptrdiff_t(pages));
    }

    // Letting a range go gives back the pages wholly inside it at once; the bytes around them,
    // on pages shared with the rest of the block, stay.
    void lettingGoGivesBackTheWholePagesOfTheRange()
    {
        const std::size_t size = 4 * MiB;
        auto mine = allocate(size);
        std::memset(mine.get(), 'x', size);
        const char *p = mine.get();
        const std::uintptr_t page = ::sysconf(_SC_PAGESIZE);
        const std::size_t from = 100, length = size / 2;
        memory::letGo(mine.get() + from, length);
        const auto firstWhole = (reinterpret_cast<std::uintptr_t>(p + from) + page - 1) & ~(page - 1);
        const auto endWhole = reinterpret_cast<std::uintptr_t>(p + from + length) & ~(page - 1);
        std::vector<unsigned char> resident((endWhole - firstWhole) / page);
        QCOMPARE(::mincore(reinterpret_cast<void *>(firstWhole), endWhole - firstWhole, resident.data()), 0);
        QCOMPARE(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }),
                 std::ptrdiff_t(0));
        const char *const gone = reinterpret_cast<const char *>(firstWhole);
        QVERIFY(std::all_of(gone, reinterpret_cast<const char *>(endWhole), [](char c) { return c == 0; }));
        QVERIFY(std::all_of(p, gone, [](char c) { return c == 'x'; }));
        QVERIFY(std::all_of(reinterpret_cast<const char *>(endWhole), p + size, [](char c) { return c == 'x'; }));
    }

    // Inside a Recycling scope a large block that is freed serves the next Provided block when
    // it is not much larger; otherwise that one is new. Blocks of these sizes are mapped apart,
    // so a new one reads as zeros and a kept one as what was written into it.
    void aFreedBlockServesTheNextOfAboutItsSize_data()
    {
        QTest::addColumn<std::size_t>("freed");
        QTest::addColumn<std::size_t>("provided");
        QTest::addColumn<bool>("kept");
        // clang-format off
        QTest::newRow("a little smaller") << 64 * MiB << 60 * MiB << true;
        QTest::newRow("the same")         << 64 * MiB << 64 * MiB << true;
        QTest::newRow("much smaller")     << 64 * MiB << 40 * MiB << false;
        QTest::newRow("larger")           << 40 * MiB << 41 * MiB << false;
        // clang-format on
    }

    void aFreedBlockServesTheNextOfAboutItsSize()
    {
        QFETCH(std::size_t, freed);
        QFETCH(std::size_t, provided);
        QFETCH(bool, kept);
        const std::size_t mark = 16 * MiB;
        memory::Recycling recycling;
        auto *old = static_cast<char *>(::operator new(freed));
        old[mark] = 'x';
        ::operator delete(old);
        memory::Provided block(provided);
        auto mine = allocate(provided);
        QVERIFY(block.taken());
        QCOMPARE(mine.get()[mark] == 'x', kept);
    }

    void outsideRecyclingAFreedBlockGoesBack()
    {
        auto *old = static_cast<char *>(::operator new(64 * MiB));
        old[16 * MiB] = 'x';
        ::operator delete(old);
        memory::Provided block(64 * MiB);
        auto mine = allocate(64 * MiB);
        QCOMPARE(mine.get()[16 * MiB], '\0');
    }

    // Inside a Growing scope the last large block freed serves the next allocation that is
    // larger or not much smaller, with what was written into it; otherwise, and outside a scope,
    // that one is new (blocks of these sizes are mapped apart, so new memory reads as zeros).
    void aGrowingBlockTakesTheLastOneFreed_data()
    {
        QTest::addColumn<bool>("scoped");
        QTest::addColumn<std::size_t>("next");
        QTest::addColumn<bool>("kept");
        // clang-format off
        QTest::newRow("larger")          << true  << 96 * MiB << true;
        QTest::newRow("the same")        << true  << 80 * MiB << true;
        QTest::newRow("a little smaller")<< true  << 48 * MiB << true;
        QTest::newRow("much smaller")    << true  << 36 * MiB << false;
        QTest::newRow("outside a scope") << false << 96 * MiB << false;
        // clang-format on
    }

    void aGrowingBlockTakesTheLastOneFreed()
    {
        QFETCH(bool, scoped);
        QFETCH(std::size_t, next);
        QFETCH(bool, kept);
        const std::size_t mark = 16 * MiB;
        std::optional<memory::Growing> growing;
        if (scoped)
            growing.emplace();
        auto *old = static_cast<char *>(::operator new(80 * MiB));
        old[mark] = 'x';
        ::operator delete(old);
        auto mine = allocate(next);
        QCOMPARE(mine.get()[mark] == 'x', kept);
    }

    // A kept block does not get round an allocation that fails: the allocation fails as it
    // would without it, and the block is given back.
    void aGrowingBlockFailsWhereAnyWould()
    {
        memory::Growing growing;
        auto *old = static_cast<char *>(::operator new(40 * MiB));
        old[MiB] = 'x';
        ::operator delete(old);
        {
            failing::Allocations failing(MiB, 0);
            QVERIFY_THROWS_EXCEPTION(std::bad_alloc, allocate(48 * MiB));
        }
        auto mine = allocate(48 * MiB);
        QCOMPARE(mine.get()[MiB], '\0');
    }

    // The nothrow forms take the same way (Qt's std::stable_sort buffers come from them): null
    // where the others throw, the reserve inside a commit, and their memory goes back through the
    // same delete, which the sanitizer build checks.
    void theNothrowFormsTakeTheSameWay()
    {
        QVERIFY(memory::holdReserve(64 * MiB));
        failing::Allocations failing(MiB, 0, failing::Mode::UntilReserveGiven);
        QVERIFY(!::operator new(2 * MiB, std::nothrow));
        QVERIFY(!::operator new[](2 * MiB, std::nothrow));
        QVERIFY(memory::reserveHeld() >= 64 * MiB);
        {
            memory::Commit commit;
            void *p = ::operator new(2 * MiB, std::nothrow);
            QVERIFY(p);
            ::operator delete(p);
        }
        QCOMPARE(memory::reserveHeld(), std::size_t(0));
        QVERIFY(memory::holdReserve(64 * MiB));
    }

    // A large block is given back on a thread of its own. Under a real limit an allocation that
    // needs its room right after waits for it instead of failing.
    void aBlockBeingGivenBackLeavesRoomForTheNext()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer's shadow memory leaves an address-space limit meaningless");
#endif
        const int code = inLimitedChild(100 * MiB, [] {
            try {
                for (int i = 0; i < 8; ++i) {
                    auto block = allocate(60 * MiB);
                    std::memset(block.get(), 'x', 60 * MiB);
                }
            } catch (const std::bad_alloc &) {
                return false;
            }
            return true;
        });
        QCOMPARE(code, 0);
    }

    // Under a real limit (ulimit -v), with room for the reserve and little else: an allocation
    // that fails outside a commit succeeds inside one.
    void underARealLimit()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer's shadow memory leaves an address-space limit meaningless");
#endif
        const int code = inLimitedChild(400 * MiB, [] {
            if (!memory::holdReserve(300 * MiB))
                return false;
            try {
                auto tooMuch = allocate(250 * MiB);
                return false;
            } catch (const std::bad_alloc &) {
            }
            memory::Commit commit;
            try {
                auto fits = allocate(250 * MiB);
                return memory::reserveHeld() == 0;
            } catch (const std::bad_alloc &) {
                return false;
            }
        });
        QCOMPARE(code, 0);
        // And a reserve larger than the limit is refused, not granted.
        QCOMPARE(inLimitedChild(100 * MiB, [] { return !memory::holdReserve(300 * MiB); }), 0);
    }
};

QTEST_GUILESS_MAIN(MemoryTest)
#include "memory_test.moc"
