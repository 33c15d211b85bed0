#include "platform/Parallel.h"

#include <atomic>
#include <pthread.h>
#include <vector>

namespace parallel {

struct Crew::Batch {
    std::mutex mutex;
    std::condition_variable done;
    std::size_t running = 0;
};

namespace {

// A kept thread: it runs a task, goes back among the idle ones, says so with `then`, and waits
// for the next task. Back among them first: a caller that goes on at once finds it there.
struct Worker {
    std::function<void()> task;
    std::function<void()> then;
    std::condition_variable wake;
};

class Pool {
public:
    // Hands task to an idle thread, or to a new one; false when no thread can be had.
    bool run(const std::function<void()> &task, const std::function<void()> &then);
    // Makes threads that wait for a task until there are n in all.
    void growTo(std::size_t n);

private:
    void loop(Worker *w);

    // Makes a thread for w; false when the system refuses one.
    bool start(Worker *w);

    std::mutex m_mutex;
    std::vector<Worker *> m_idle;
    std::size_t m_threads = 0;
};

// Never destroyed: its threads wait on it until the process ends.
std::atomic<Pool *> g_pool{nullptr};
std::once_flag g_made;

Pool &pool()
{
    std::call_once(g_made, [] {
        g_pool = new Pool;
        // A child has none of the threads, and perhaps a lock that one of them held: it starts
        // a pool of its own.
        ::pthread_atfork(nullptr, nullptr, [] { g_pool = new Pool; });
    });
    return *g_pool.load();
}

bool Pool::run(const std::function<void()> &task, const std::function<void()> &then)
{
    try {
        std::function<void()> copy = task;
        std::function<void()> thenCopy = then;
        {
            std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                Worker *w = m_idle.back();
                m_idle.pop_back();
                w->task = std::move(copy);
                w->then = std::move(thenCopy);
                w->wake.notify_one();
                return true;
            }
        }
        auto *w = new Worker;
        w->task = std::move(copy);
        w->then = std::move(thenCopy);
        return start(w);
    } catch (...) {
        return false;
    }
}

bool Pool::start(Worker *w)
{
    try {
        {
            // Room among the idle ones for every thread, so that going back there cannot fail.
            std::lock_guard lock(m_mutex);
            m_idle.reserve(m_threads + 1);
        }
        std::thread(&Pool::loop, this, w).detach();
    } catch (...) {
        delete w;
        return false;
    }
    std::lock_guard lock(m_mutex);
    ++m_threads;
    return true;
}

void Pool::growTo(std::size_t n)
{
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_threads >= n)
                return;
        }
        try {
            if (!start(new Worker))
                return;
        } catch (...) {
            return;
        }
    }
}

void Pool::loop(Worker *w)
{
    for (;;) {
        std::function<void()> then;
        if (w->task) {
            std::function<void()> task = std::move(w->task);
            then = std::move(w->then);
            task();
            // What the task holds goes before the thread waits.
            task = nullptr;
        }
        std::unique_lock lock(m_mutex);
        w->task = nullptr;
        m_idle.push_back(w);
        if (then) {
            lock.unlock();
            then();
            then = nullptr;
            lock.lock();
        }
        w->wake.wait(lock, [w] { return bool(w->task); });
    }
}

// Hands task to the pool; false when no thread can be had.
bool handOut(const std::function<void()> &task, const std::function<void()> &then = {})
{
    try {
        return pool().run(task, then);
    } catch (...) {
        return false;
    }
}

}  // namespace

Crew::Crew(std::size_t count, std::function<void()> work) : m_work(std::move(work)), m_batch(nullptr)
{
    if (count == 0)
        return;
    try {
        m_batch = new Batch;
    } catch (...) {
        // The caller's thread does all the work.
        return;
    }
    Batch *const batch = m_batch;
    const std::function<void()> *const shared = &m_work;
    // A pointer each: held without an allocation.
    const std::function<void()> task = [shared] { (*shared)(); };
    const std::function<void()> then = [batch] {
        std::lock_guard lock(batch->mutex);
        if (--batch->running == 0)
            batch->done.notify_all();
    };
    for (; m_started < count; ++m_started) {
        {
            std::lock_guard lock(batch->mutex);
            ++batch->running;
        }
        if (!handOut(task, then)) {
            // Whatever has started does all the work, the caller's thread with it.
            std::lock_guard lock(batch->mutex);
            if (--batch->running == 0)
                batch->done.notify_all();
            break;
        }
    }
}

Crew::~Crew()
{
    join();
    delete m_batch;
}

void Crew::join()
{
    if (!m_batch)
        return;
    std::unique_lock lock(m_batch->mutex);
    m_batch->done.wait(lock, [this] { return m_batch->running == 0; });
}

void prepare(std::size_t count)
{
    if (count > 0)
        handOut([count] { pool().growTo(count); });
}

void detach(const std::function<void()> &task)
{
    if (!handOut(task))
        task();
}

}  // namespace parallel
