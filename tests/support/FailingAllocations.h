#pragma once
// Allocations that fail on request, as they would when memory runs out, without needing that much
// memory: the program's allocator consults a filter before each allocation.
#include "platform/Memory.h"

#include <atomic>
#include <cstddef>

namespace failing {

enum class Mode {
    // From the chosen large allocation on, every large one fails.
    Always,
    // From the chosen large allocation on, large ones fail until the program gives up its
    // reserve of address space: memory has run out except for what the reserve frees.
    UntilReserveGiven,
};

inline std::atomic<std::size_t> above{0};
inline std::atomic<int> skip{0};
inline std::atomic<int> seen{0};
inline std::atomic<Mode> mode{Mode::Always};
inline std::atomic<unsigned> givenUpBefore{0};

inline bool filter(std::size_t bytes)
{
    if (bytes <= above.load(std::memory_order_relaxed))
        return false;
    if (seen.fetch_add(1) < skip.load())
        return false;
    return mode.load() == Mode::Always || memory::reserveGivenUp() == givenUpBefore.load();
}

// While it lives, allocations larger than `largerThan` bytes fail after the first `succeeding`.
class Allocations {
public:
    Allocations(std::size_t largerThan, int succeeding, Mode how = Mode::Always)
    {
        seen = 0;
        skip = succeeding;
        mode = how;
        givenUpBefore = memory::reserveGivenUp();
        above = largerThan;
        memory::setAllocationFilter(&filter);
    }
    ~Allocations() { memory::setAllocationFilter(nullptr); }
    Allocations(const Allocations &) = delete;
    Allocations &operator=(const Allocations &) = delete;
    // How many large allocations were asked for so far.
    int large() const { return seen; }
};

}  // namespace failing
