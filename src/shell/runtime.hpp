#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace shell {

// A small async runtime: a fixed pool of task workers for short jobs, a
// growing pool for blocking work (downloads, file hashing) and timers.
// Tasks are not tracked after they start; each ends on its own.
class runtime {
public:
    using job = std::function<void()>;

    // The process-wide runtime, created on first use. Any thread.
    static runtime& global();

    explicit runtime(std::size_t workers);
    ~runtime();
    runtime(const runtime&) = delete;
    runtime& operator=(const runtime&) = delete;

    // Runs a short job on a task worker. Any thread.
    void spawn(job j);

    // Runs a job that may block for long on a thread of the blocking pool,
    // so it never starves the task workers. Any thread.
    void spawn_blocking(job j);

    // Runs a job on a task worker once the delay has passed. Any thread.
    void run_after(std::chrono::milliseconds delay, job j);

    // Waits until every queued and running job has finished; for tests and
    // orderly shutdown. Not from a runtime thread.
    void drain();

private:
    struct impl;
    std::unique_ptr<impl> m_impl;
};

} // namespace shell
