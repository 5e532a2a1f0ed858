#include "shell/command.hpp"
#include "shell/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
