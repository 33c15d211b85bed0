#pragma once
// Memory for edits that must not stop halfway.
//
// The edit area's component changes its document in steps that it cannot take back: when an
// allocation fails between them, its buffer, line index and undo history no longer agree, and
// the document refuses every later change. So an edit runs in two phases. First everything that
// can be prepared is prepared, and a failed allocation there ends the command with nothing
// changed. Then the component is changed inside a Commit scope, where a failed allocation is
// retried after giving up a reserve of address space that was held back for this moment, so
// that the change completes. Before the next edit the reserve is taken back; if it cannot be,
// that edit is refused.
//
// The reserve is address space only (mapped without access, never touched), so it costs no
// memory; it matters where address space is limited (ulimit -v, containers), which is where
// allocations fail instead of the kernel killing the process.
#include <cstddef>

namespace memory {

// Makes sure at least `bytes` of address space are held back; keeps a larger reserve as it is.
// Returns false, holding what it held before, when the address space cannot be had.
bool holdReserve(std::size_t bytes);
// The address space held back now; 0 once a Commit scope has used it.
std::size_t reserveHeld();
// How often a Commit scope has given the reserve up so far.
unsigned reserveGivenUp();

// While an object lives on this thread, an allocation that fails is retried once after the
// reserve has been given up.
class Commit {
public:
    Commit();
    ~Commit();
    Commit(const Commit &) = delete;
    Commit &operator=(const Commit &) = delete;

private:
    bool m_outer;
};

// Allocates a block of exactly `bytes` now (throwing std::bad_alloc if it cannot be had; inside a
// Commit scope the reserve is given up first) and hands it to the next allocation of exactly
// that size on this thread: the component's buffer then grows to a size we chose in one
// allocation that cannot fail. Freed if nobody took it. A large block's pages are touched here,
// on several cores, since the component fills the whole of it at once on one; a block that a
// Recycling scope kept serves instead when it fits.
class Provided {
public:
    explicit Provided(std::size_t bytes);
    ~Provided();
    Provided(const Provided &) = delete;
    Provided &operator=(const Provided &) = delete;
    bool taken() const;

private:
    void *m_block;
};

// While an object lives on this thread, the largest block of at least kRecycledLeast bytes
// that this thread frees is kept instead of going back to the system, for a Provided block made
// in the meantime: a buffer freed whole and allocated again at nearly its size then keeps its
// pages, which would otherwise be unmapped and touched again. Whatever is kept at its end is freed.
class Recycling {
public:
    static constexpr std::size_t kRecycledLeast = std::size_t(16) << 20;
    Recycling();
    ~Recycling();
    Recycling(const Recycling &) = delete;
    Recycling &operator=(const Recycling &) = delete;
};

// While an object lives on this thread, the last block of at least kGrowingLeast bytes that this
// thread frees is kept, and the next allocation on it that is larger (or not much smaller) takes
// that block, grown where the system can put it, instead of new memory. A vector that grows step
// by step (the component's line index while a document is filled) then reuses the pages that its
// last but one step touched instead of faulting fresh ones at every step. Whatever is kept at
// its end is freed.
class Growing {
public:
    static constexpr std::size_t kGrowingLeast = std::size_t(1) << 20;
    Growing();
    ~Growing();
    Growing(const Growing &) = delete;
    Growing &operator=(const Growing &) = delete;
};

// Gives back at once the pages that lie wholly inside [p, p + bytes) of a block that is still
// allocated; reading them afterwards gives zeros. For a large block that is read once and then
// freed, so that its memory goes while other memory comes.
void letGo(void *p, std::size_t bytes);

// Has the pages of a new block [p, p + bytes) that one thread is about to fill mapped now, on a
// few cores, their contents left as they are: the filling thread would otherwise fault in every
// page itself. Blocks under kTouchedLeast are left alone, being cheaper than waking the cores.
inline constexpr std::size_t kTouchedLeast = std::size_t(4) << 20;
void touch(void *p, std::size_t bytes);

// Whether there is room for `bytes` more just now, beyond the reserve: maps and unmaps that much
// address space. For a quick refusal before work that would need it.
bool haveRoomFor(std::size_t bytes);

// Consulted before every allocation: when it returns true for a size, the allocation fails as if
// memory had run out. Lets a test make chosen allocations fail; null (the default) fails none.
using AllocationFilter = bool (*)(std::size_t bytes);
void setAllocationFilter(AllocationFilter filter);

}  // namespace memory
