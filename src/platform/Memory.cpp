#include "platform/Memory.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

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

bool filtered(std::size_t bytes)
{
    const AllocationFilter f = g_filter.load(std::memory_order_relaxed);
    return f && f(bytes);
}

void *allocate(std::size_t bytes)
{
    if (t_providedBlock && bytes == t_providedSize) {
        void *p = t_providedBlock;
        t_providedBlock = nullptr;
        return p;
    }
    for (;;) {
        if (!filtered(bytes)) {
            if (void *p = std::malloc(bytes ? bytes : 1))
                return p;
        }
        if (!t_commit || !releaseReserve())
            throw std::bad_alloc();
    }
}

}  // namespace

bool holdReserve(std::size_t bytes)
{
    if (g_reserveSize.load() >= bytes && g_reserve.load())
        return true;
    // The larger reserve first, so that a failure keeps the one held.
    void *bigger = mapNothing(bytes);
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
    if (filtered(bytes))
        throw std::bad_alloc();
    m_block = std::malloc(bytes ? bytes : 1);
    if (!m_block)
        throw std::bad_alloc();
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

bool haveRoomFor(std::size_t bytes)
{
    if (bytes == 0)
        return true;
    if (filtered(bytes))
        return false;
    void *p = mapNothing(bytes);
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
    std::free(p);
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

void operator delete[](void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}
