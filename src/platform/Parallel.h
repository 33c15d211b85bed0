#pragma once
// Work that the window waits for, spread over the machine's cores. The window stays one thread
// for the user: these return only when all of the work is done, and the results come back in
// their order, so what the user sees and the order of their events are the same as on one core.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace parallel {

// Threads that run work for a caller that waits for it. They are kept between calls: the window
// asks for threads several times in one command, and making them cost it up to a millisecond or
// more each while the program's other threads were touching new pages.
class Crew {
public:
    // Runs work() on up to `count` threads at once; fewer when the system refuses a thread (its
    // stack needs address space, which may be what ran out).
    Crew(std::size_t count, std::function<void()> work);
    // Waits for the work.
    ~Crew();
    Crew(const Crew &) = delete;
    Crew &operator=(const Crew &) = delete;
    // How many threads run the work.
    std::size_t size() const { return m_started; }
    bool empty() const { return m_started == 0; }
    // Returns once every thread's run of the work has returned.
    void join();

    struct Batch;

private:
    std::function<void()> m_work;
    Batch *m_batch;
    std::size_t m_started = 0;
};

// Has threads made on another thread until `count` are kept, for the first command that asks
// for them; returns at once.
void prepare(std::size_t count);

// Runs task on a kept thread and returns at once; runs it here when no thread can be had.
void detach(const std::function<void()> &task);

// How many threads to spread work over: the cores, at most eight (the memory bus is the limit
// beyond), at least one.
inline unsigned threads()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

// Runs part(i) for every i in [0, parts), spread over threads(), and returns when all are done.
// The first exception a part throws reaches the caller (the other parts still finish).
template <class Part>
void forEach(std::size_t parts, Part part)
{
    if (parts <= 1) {
        if (parts == 1)
            part(std::size_t(0));
        return;
    }
    std::mutex mutex;
    std::exception_ptr failure;
    std::size_t next = 0;
    auto work = [&] {
        for (;;) {
            std::size_t i;
            {
                std::lock_guard lock(mutex);
                if (next == parts)
                    return;
                i = next++;
            }
            try {
                part(i);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    };
    Crew helpers(std::min<std::size_t>(threads(), parts) - 1, work);
    work();
    helpers.join();
    if (failure)
        std::rethrow_exception(failure);
}

// Makes make(i) for every i in [0, count) on worker threads, at most `ahead` results ahead of
// their turn, and hands each to use(i, result) on the calling thread, in order. When use returns
// false nothing more is used (what is being made is finished and dropped). An exception from
// make reaches the caller at that part's turn; one from use, at once. Returns whether every
// result was used.
template <class T, class Make, class Use>
bool inOrder(std::size_t count, std::size_t ahead, Make make, Use use)
{
    const std::size_t workers = std::min<std::size_t>(threads(), std::max<std::size_t>(count, 1));
    if (workers <= 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!use(i, make(i)))
                return false;
        }
        return true;
    }
    struct Slot {
        std::optional<T> value;
        std::exception_ptr failure;
        bool done = false;
    };
    // Each side wakes only whom it concerns: a worker the part it finished is the next to use,
    // the caller a worker when there is room again. Waking every thread on every change costs
    // more than small parts take to make.
    std::mutex mutex;
    std::condition_variable room;     // workers wait here for a part to make
    std::condition_variable arrived;  // the caller waits here for the next part
    std::deque<Slot> ready;           // slot k is part first + k
    std::size_t first = 0;            // the next part to use
    std::size_t next = 0;             // the next part to make
    bool stop = false;
    auto work = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            room.wait(lock, [&] { return stop || (next < count && next < first + ahead); });
            if (stop || next == count)
                return;
            const std::size_t i = next++;
            ready.emplace_back();
            lock.unlock();
            std::optional<T> value;
            std::exception_ptr failure;
            try {
                value.emplace(make(i));
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            Slot &slot = ready[i - first];
            slot.value = std::move(value);
            slot.failure = failure;
            slot.done = true;
            if (i == first)
                arrived.notify_one();
        }
    };
    Crew helpers(workers, work);
    if (helpers.empty()) {
        // No thread to be had: made here, one at a time.
        for (std::size_t i = 0; i < count; ++i) {
            if (!use(i, make(i)))
                return false;
        }
        return true;
    }
    auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        room.notify_all();
        helpers.join();
    };
    bool all = true;
    try {
        for (std::size_t i = 0; i < count; ++i) {
            Slot slot;
            {
                std::unique_lock lock(mutex);
                arrived.wait(lock, [&] { return !ready.empty() && ready.front().done; });
                slot = std::move(ready.front());
                ready.pop_front();
                ++first;
            }
            room.notify_one();
            if (slot.failure)
                std::rethrow_exception(slot.failure);
            if (!use(i, std::move(*slot.value))) {
                all = false;
                break;
            }
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return all;
}

}  // namespace parallel
