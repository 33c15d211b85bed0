#include "platform/Memory.h"

#include "platform/Parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <utility>

namespace memory {

namespace {

// The reserve is only used and changed on the thread that edits; the atomics keep other
// threads' reads (the filter, a test) well defined.
std::atomic<void *> g_reserve{nullptr};
std::atomic<std::size_t> g_reserveSize{0};
std::atomic<AllocationFilter> g_filter{nullptr};
std::atomic<unsigned> g_reserveGivenUp{0};

thread_local bool t_commit = false;
thread_local void *t_providedBlock = nullptr;
thread_local std::size_t t_providedSize = 0;
thread_local bool t_recycling = false;
thread_local void *t_kept = nullptr;
thread_local std::size_t t_keptSize = 0;
thread_local unsigned t_growing = 0;
thread_local void *t_grown = nullptr;
thread_local std::size_t t_grownSize = 0;

// Blocks from this size on have their pages touched ahead (see Provided).
constexpr std::size_t kPopulateLeast = std::size_t(16) << 20;

void *mapNothing(std::size_t bytes)
{
    void *p = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool releaseReserve()
{
    void *p = g_reserve.exchange(nullptr);
    if (!p)
        return false;
    ::munmap(p, g_reserveSize.exchange(0));
    ++g_reserveGivenUp;
    return true;
}

// Blocks from this size on are given back on a thread of their own: unmapping one costs the
// thread that frees it milliseconds for every hundred megabytes (the kernel walks its pages), and
// the edit area frees its old buffer in the middle of a command. An allocation that fails waits
// for those still being given back before it counts as failed.
constexpr std::size_t kFreedAsideLeast = std::size_t(32) << 20;

struct Aside {
    std::mutex mutex;
    std::condition_variable gone;
    std::size_t pending = 0;
};

Aside &aside()
{
    // Never destroyed: a thread may still be giving a block back when the program ends.
    static Aside *const a = new Aside;
    return *a;
}

// Set while a thread to give a block back is being made: its own small allocation must not wait
// for that block.
thread_local bool t_makingAside = false;

void freeAside(void *p)
{
    Aside &a = aside();
    {
        std::lock_guard lock(a.mutex);
        ++a.pending;
    }
    const auto give = [&a, p] {
        std::free(p);
        std::lock_guard lock(a.mutex);
        --a.pending;
        a.gone.notify_all();
    };
    t_makingAside = true;
    parallel::detach(give);
    t_makingAside = false;
}

// Whether a block was still being given back; returns once none is.
bool waitForFreedAside()
{
    if (t_makingAside)
        return false;
    Aside &a = aside();
    std::unique_lock lock(a.mutex);
    if (a.pending == 0)
        return false;
    a.gone.wait(lock, [&a] { return a.pending == 0; });
    return true;
}

bool filtered(std::size_t bytes)
{
    const AllocationFilter f = g_filter.load(std::memory_order_relaxed);
    return f && f(bytes);
}

void *allocateNew(std::size_t bytes)
{
    for (;;) {
        if (!filtered(bytes)) {
            if (void *p = std::malloc(bytes ? bytes : 1))
                return p;
            if (waitForFreedAside())
                continue;
        }
        if (!t_commit || !releaseReserve())
            throw std::bad_alloc();
    }
}

// The block a Growing scope kept, made at least `bytes` large; null when there is none that
// serves. A mapped block grows by moving its pages, not by copying them.
void *regrow(std::size_t bytes)
{
    if (!t_grown || bytes < Growing::kGrowingLeast || bytes < t_grownSize / 2)
        return nullptr;
    void *p = std::exchange(t_grown, nullptr);
    t_grownSize = 0;
    if (!filtered(bytes)) {
        if (bytes <= malloc_usable_size(p))
            return p;
        if (void *grown = std::realloc(p, bytes))
            return grown;
    }
    // Memory is short: given back before the ordinary allocation that follows tries.
    std::free(p);
    return nullptr;
}

void *allocate(std::size_t bytes)
{
    if (t_providedBlock && bytes == t_providedSize) {
        void *p = t_providedBlock;
        t_providedBlock = nullptr;
        return p;
    }
    if (t_grown) {
        if (void *p = regrow(bytes))
            return p;
    }
    return allocateNew(bytes);
}

void giveBack(void *p, std::size_t size) noexcept
{
    if (t_recycling && size >= Recycling::kRecycledLeast && size > t_keptSize) {
        std::free(t_kept);
        t_kept = p;
        t_keptSize = size;
        return;
    }
    if (size >= kFreedAsideLeast)
        freeAside(p);
    else
        std::free(p);
}

void release(void *p) noexcept
{
    if (!p)
        return;
    std::size_t size = malloc_usable_size(p);
    if (t_growing && size >= Growing::kGrowingLeast) {
        // The one kept before goes instead.
        std::swap(p, t_grown);
        std::swap(size, t_grownSize);
        if (!p)
            return;
    }
    giveBack(p, size);
}

// The pages that lie wholly inside [p, p + bytes), as [begin, end); empty when there is none.
std::pair<std::uintptr_t, std::uintptr_t> wholePages(void *p, std::size_t bytes)
{
    constexpr std::uintptr_t page = 4096;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(page - 1);
    return {begin, std::max(begin, end)};
}

// Touches the pages of [p, p + bytes) on a few cores. The kernel's page allocator scales to
// about four of them here; beyond that they wait on its lock. Best effort: a page it could not
// touch is touched when it is first written.
void populate(void *p, std::size_t bytes)
{
    constexpr std::uintptr_t chunk = std::uintptr_t(4) << 20;
    // Named apart: the threads' lambda takes them, which not every compiler allows of a binding.
    const std::pair<std::uintptr_t, std::uintptr_t> pages = wholePages(p, bytes);
    const std::uintptr_t begin = pages.first, end = pages.second;
    if (end == begin)
        return;
    std::atomic<std::uintptr_t> next{begin};
    auto work = [&] {
        for (;;) {
            const std::uintptr_t from = next.fetch_add(chunk);
            if (from >= end)
                return;
            ::madvise(reinterpret_cast<void *>(from), std::min(chunk, end - from), MADV_POPULATE_WRITE);
        }
    };
    parallel::Crew helpers(std::min(parallel::threads(), 4u) - 1, work);
    work();
    helpers.join();
}

}  // namespace

bool holdReserve(std::size_t bytes)
{
    if (g_reserveSize.load() >= bytes && g_reserve.load())
        return true;
    // The larger reserve first, so that a failure keeps the one held.
    void *bigger = mapNothing(bytes);
    if (!bigger && waitForFreedAside())
        bigger = mapNothing(bytes);
    if (!bigger)
        return false;
    releaseReserve();
    g_reserveSize = bytes;
    g_reserve = bigger;
    return true;
}

std::size_t reserveHeld()
{
    return g_reserve.load() ? g_reserveSize.load() : 0;
}

unsigned reserveGivenUp()
{
    return g_reserveGivenUp.load();
}

Commit::Commit() : m_outer(!t_commit)
{
    t_commit = true;
}

Commit::~Commit()
{
    if (m_outer)
        t_commit = false;
}

Provided::Provided(std::size_t bytes)
{
    // A kept block serves when it is not much larger than asked for; otherwise it goes first,
    // so that the two are never held at once.
    if (t_kept && t_keptSize >= bytes && t_keptSize - bytes <= bytes / 4) {
        m_block = t_kept;
    } else {
        std::free(t_kept);
        t_keptSize = 0;
        m_block = allocateNew(bytes);
        if (bytes >= kPopulateLeast)
            populate(m_block, bytes);
    }
    t_kept = nullptr;
    t_keptSize = 0;
    t_providedBlock = m_block;
    t_providedSize = bytes;
}

Provided::~Provided()
{
    if (t_providedBlock == m_block) {
        t_providedBlock = nullptr;
        std::free(m_block);
    }
}

bool Provided::taken() const
{
    return t_providedBlock != m_block;
}

Recycling::Recycling()
{
    t_recycling = true;
}

Recycling::~Recycling()
{
    t_recycling = false;
    std::free(t_kept);
    t_kept = nullptr;
    t_keptSize = 0;
}

Growing::Growing()
{
    ++t_growing;
}

Growing::~Growing()
{
    if (--t_growing > 0)
        return;
    void *const p = std::exchange(t_grown, nullptr);
    const std::size_t size = std::exchange(t_grownSize, 0);
    if (p)
        giveBack(p, size);
}

void touch(void *p, std::size_t bytes)
{
    if (bytes >= kTouchedLeast)
        populate(p, bytes);
}

void letGo(void *p, std::size_t bytes)
{
    const auto [begin, end] = wholePages(p, bytes);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
}

bool haveRoomFor(std::size_t bytes)
{
    if (bytes == 0)
        return true;
    if (filtered(bytes))
        return false;
    void *p = mapNothing(bytes);
    if (!p && waitForFreedAside())
        p = mapNothing(bytes);
    if (!p)
        return false;
    ::munmap(p, bytes);
    return true;
}

void setAllocationFilter(AllocationFilter filter)
{
    g_filter = filter;
}

}  // namespace memory

// Every allocation of the program goes through the reserve logic above; the edit area's
// component allocates with operator new.
void *operator new(std::size_t bytes)
{
    return memory::allocate(bytes);
}

void *operator new[](std::size_t bytes)
{
    return memory::allocate(bytes);
}

// The nothrow forms as the standard defines them, in terms of the form above. Left to a
// sanitizer's runtime they would allocate apart from the reserve logic, and what they return
// would reach the free() below (std::stable_sort's buffer, for one).
void *operator new(std::size_t bytes, const std::nothrow_t &) noexcept
{
    try {
        return memory::allocate(bytes);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void *operator new[](std::size_t bytes, const std::nothrow_t &) noexcept
{
    try {
        return memory::allocate(bytes);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void operator delete(void *p) noexcept
{
    memory::release(p);
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
    memory::release(p);
}

void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    memory::release(p);
}

void operator delete[](void *p) noexcept
{
    memory::release(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    memory::release(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    memory::release(p);
}
