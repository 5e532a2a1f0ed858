#include "shell/command.hpp"
#include "shell/runtime.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(runtime, runs_every_spawned_job) {
    shell::runtime rt(3);
    std::atomic<int> done{0};
    for (int i = 0; i < 100; ++i) {
        rt.spawn([&] { done.fetch_add(1); });
    }
    rt.drain();
    EXPECT_EQ(done.load(), 100);
}

TEST(runtime, blocking_jobs_do_not_starve_tasks) {
    shell::runtime rt(1);
    std::atomic<bool> release{false};
    std::atomic<bool> task_ran{false};
    rt.spawn_blocking([&] {
        while (!release.load()) {
            std::this_thread::sleep_for(1ms);
        }
    });
    rt.spawn([&] { task_ran = true; });
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!task_ran.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(task_ran.load());
    release = true;
    rt.drain();
}

TEST(runtime, timers_fire_in_deadline_order_and_not_early) {
    shell::runtime rt(2);
    std::mutex m;
    std::vector<int> order;
    auto start = std::chrono::steady_clock::now();
    std::atomic<long long> first_at{0};
    rt.run_after(60ms, [&] {
        std::lock_guard l(m);
        order.push_back(2);
    });
    rt.run_after(20ms, [&] {
        first_at = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
        std::lock_guard l(m);
        order.push_back(1);
    });
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard l(m);
            if (order.size() == 2) {
                break;
            }
        }
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_GE(first_at.load(), 20);
}

TEST(runtime, timers_survive_workers_racing_for_them) {
    // Several workers sleep on the same earliest deadline; whichever wakes
    // first runs and erases that timer while the others still wait on it.
    // A wait that kept a reference into the erased entry reads freed memory
    // (the sanitizer build reports it).
    shell::runtime rt(6);
    std::atomic<int> fired{0};
    constexpr int rounds = 200;
    for (int i = 0; i < rounds; ++i) {
        rt.run_after(std::chrono::milliseconds(1 + i % 5), [&] { fired.fetch_add(1); });
        if (i % 20 == 0) {
            std::this_thread::sleep_for(2ms);
        }
    }
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (fired.load() < rounds && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(fired.load(), rounds);
}

TEST(runtime, a_throwing_job_ends_itself_and_its_call_is_still_answered) {
    shell::runtime rt(1);
    std::atomic<bool> ok{true};
    // Both calls may be answered at once, from the pool and from the
    // blocking job's own thread.
    std::mutex m;
    std::string error;
    std::atomic<int> after{0};
    auto throwing_call = [&](auto spawn) {
        shell::responder r("throwing", [&](bool k, const nlohmann::json& v) {
            ok = k;
            std::lock_guard l(m);
            error = v.get<std::string>();
        });
        spawn([r] { throw std::runtime_error("bad input"); });
    };
    throwing_call([&](shell::runtime::job j) { rt.spawn(std::move(j)); });
    throwing_call([&](shell::runtime::job j) { rt.spawn_blocking(std::move(j)); });
    rt.spawn([&] { after.fetch_add(1); });
    rt.drain();
    EXPECT_EQ(after.load(), 1);
    EXPECT_FALSE(ok.load());
    EXPECT_EQ(error, "Command throwing was dropped");
}

TEST(run_guarded, turns_what_a_body_throws_into_that_calls_rejection) {
    struct row {
        const char* name;
        std::function<void(const shell::responder&)> body;
        bool ok;
        nlohmann::json value;
    };
    const std::vector<row> rows = {
        {"a wrong JSON type",
         [](const shell::responder&) { (void)nlohmann::json().get<std::string>(); }, false,
         "Command cmd failed: [json.exception.type_error.302] type must be string, but is null"},
        {"anything else thrown", [](const shell::responder&) { throw 7; }, false,
         "Command cmd failed: unknown failure"},
        {"an answer before the throw",
         [](const shell::responder& r) {
             r.resolve(1);
             throw std::runtime_error("late");
         },
         true, 1},
        {"no throw", [](const shell::responder& r) { r.resolve("fine"); }, true, "fine"},
    };
    for (const auto& row : rows) {
        bool ok = !row.ok;
        nlohmann::json value;
        shell::responder r("cmd", [&](bool k, const nlohmann::json& v) {
            ok = k;
            value = v;
        });
        shell::run_guarded("cmd", r, [&] { row.body(r); });
        EXPECT_EQ(ok, row.ok) << row.name;
        EXPECT_EQ(value, row.value) << row.name;
    }
}

TEST(responder, answers_exactly_once_from_any_thread) {
    std::atomic<int> answers{0};
    std::atomic<bool> last_ok{false};
    {
        shell::responder r("cmd", [&](bool ok, const nlohmann::json&) {
            answers.fetch_add(1);
            last_ok = ok;
        });
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([r, i] {
                if (i % 2) {
                    r.resolve(i);
                } else {
                    r.reject("no");
                }
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        EXPECT_TRUE(r.answered());
    }
    EXPECT_EQ(answers.load(), 1);
}

TEST(responder, a_dropped_call_is_still_answered) {
    std::string error;
    bool ok = true;
    {
        shell::responder r("slow_command", [&](bool k, const nlohmann::json& v) {
            ok = k;
            error = v.get<std::string>();
        });
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Command slow_command was dropped");
}

} // namespace
