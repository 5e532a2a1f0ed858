#include "runtime.hpp"

#include "log.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace shell {
namespace {

// A job that throws ends itself, not the worker: an exception leaving a
// thread's function ends the process. A command's answer handle held by the
// job is released with it, so its call is still answered (as dropped).
void run_job(const runtime::job& j) {
    try {
        j();
    } catch (const std::exception& e) {
        log::write(log::level::error, "shell", std::string("runtime: a task failed: ") + e.what());
    } catch (...) {
        log::write(log::level::error, "shell", "runtime: a task failed");
    }
}

} // namespace

struct runtime::impl {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<job> queue;
    std::multimap<std::chrono::steady_clock::time_point, job> timers;
    std::vector<std::thread> workers;
    std::size_t busy = 0;
    std::size_t blocking_running = 0;
    bool stopping = false;

    void worker_loop() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (stopping && queue.empty()) {
                return;
            }
            auto now = std::chrono::steady_clock::now();
            while (!timers.empty() && timers.begin()->first <= now) {
                queue.push_back(std::move(timers.begin()->second));
                timers.erase(timers.begin());
            }
            if (!queue.empty()) {
                job j = std::move(queue.front());
                queue.pop_front();
                ++busy;
                lock.unlock();
                run_job(j);
                j = nullptr;
                lock.lock();
                --busy;
                idle.notify_all();
                continue;
            }
            if (!timers.empty()) {
                // A copy: the wait reads the deadline again after waking,
                // and by then another worker may have run and erased the
                // timer whose entry held it.
                const auto deadline = timers.begin()->first;
                wake.wait_until(lock, deadline);
            } else {
                wake.wait(lock);
            }
        }
    }

    bool quiet() const { return queue.empty() && busy == 0 && blocking_running == 0; }
};

runtime& runtime::global() {
    // Leaked on purpose: detached tasks may still run while static
    // destructors do, and a destroyed pool under them would crash.
    static runtime* instance = new runtime(std::max(2u, std::thread::hardware_concurrency()));
    return *instance;
}

runtime::runtime(std::size_t workers) : m_impl(std::make_unique<impl>()) {
    for (std::size_t i = 0; i < workers; ++i) {
        m_impl->workers.emplace_back([this] { m_impl->worker_loop(); });
    }
}

runtime::~runtime() {
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
        m_impl->timers.clear();
    }
    m_impl->wake.notify_all();
    for (auto& t : m_impl->workers) {
        t.join();
    }
    std::unique_lock lock(m_impl->mutex);
    m_impl->idle.wait(lock, [this] { return m_impl->blocking_running == 0; });
}

void runtime::spawn(job j) {
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->queue.push_back(std::move(j));
    }
    m_impl->wake.notify_one();
}

void runtime::spawn_blocking(job j) {
    {
        std::lock_guard lock(m_impl->mutex);
        ++m_impl->blocking_running;
    }
    std::thread([this, j = std::move(j)]() mutable {
        run_job(j);
        j = nullptr;
        std::lock_guard lock(m_impl->mutex);
        --m_impl->blocking_running;
        m_impl->idle.notify_all();
    }).detach();
}

void runtime::run_after(std::chrono::milliseconds delay, job j) {
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->timers.emplace(std::chrono::steady_clock::now() + delay, std::move(j));
    }
    m_impl->wake.notify_all();
}

void runtime::drain() {
    std::unique_lock lock(m_impl->mutex);
    m_impl->idle.wait(lock, [this] { return m_impl->quiet(); });
}

} // namespace shell
