#include "case_names.hpp"
#include "plugins/rtc/liveness.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using rtc::liveness::level;
using rtc::liveness::monitor;

// One check: the time, whether the agent reports the pair connected, the
// packets received so far, and the level the peer should then be at.
struct step {
    std::int64_t at;
    bool connected;
    std::uint64_t received;
    level expect;
};

struct liveness_case {
    const char* name;
    std::vector<step> steps;
};

class liveness_test : public testing::TestWithParam<liveness_case> {};

TEST_P(liveness_test, follows_the_remote_traffic) {
    monitor m;
    level before = level::live;
    for (const auto& s : GetParam().steps) {
        bool changed = m.check(s.at, s.connected, s.received);
        EXPECT_EQ(m.current(), s.expect) << "at " << s.at;
        EXPECT_EQ(changed, before != s.expect) << "at " << s.at;
        before = m.current();
    }
}

INSTANTIATE_TEST_SUITE_P(
    tables, liveness_test,
    testing::Values(liveness_case{"steady_traffic_stays_live",
                                  {{0, true, 1, level::live},
                                   {4000, true, 2, level::live},
                                   {8000, true, 3, level::live},
                                   {12500, true, 4, level::live}}},
                    liveness_case{"silence_disconnects_after_five_seconds_and_fails_after_thirty",
                                  {{0, true, 7, level::live},
                                   {4999, true, 7, level::live},
                                   {5000, true, 7, level::disconnected},
                                   {29999, true, 7, level::disconnected},
                                   {30000, true, 7, level::failed}}},
                    liveness_case{"traffic_that_returns_reconnects",
                                  {{0, true, 7, level::live},
                                   {6000, true, 7, level::disconnected},
                                   {6500, true, 9, level::live},
                                   {11000, true, 9, level::live},
                                   {11500, true, 9, level::disconnected}}},
                    liveness_case{"failure_is_final",
                                  {{0, true, 1, level::live},
                                   {30000, true, 1, level::failed},
                                   {30500, true, 50, level::failed},
                                   {31000, false, 50, level::failed}}},
                    liveness_case{"nothing_is_timed_before_the_agent_connects",
                                  {{0, false, 0, level::live},
                                   {60000, false, 0, level::live},
                                   {60500, true, 0, level::live},
                                   {65000, true, 0, level::live},
                                   {65500, true, 0, level::disconnected}}},
                    liveness_case{"an_agent_that_drops_the_pair_ends_the_silence_timing",
                                  {{0, true, 3, level::live},
                                   {6000, true, 3, level::disconnected},
                                   {6500, false, 3, level::live},
                                   {40000, false, 3, level::live},
                                   {40500, true, 3, level::live},
                                   {45500, true, 3, level::disconnected}}}),
    test_names::by<&liveness_case::name>{});

struct reported_case {
    const char* name;
    level silence;
    const char* connection;
    const char* ice;
    const char* want_connection;
    const char* want_ice;
};

class reported_test : public testing::TestWithParam<reported_case> {};

TEST_P(reported_test, overrides_the_native_states_while_silent) {
    const auto& c = GetParam();
    auto out = rtc::liveness::reported(c.silence, c.connection, c.ice);
    EXPECT_EQ(std::string(out.connection), c.want_connection);
    EXPECT_EQ(std::string(out.ice), c.want_ice);
}

INSTANTIATE_TEST_SUITE_P(
    tables, reported_test,
    testing::Values(reported_case{"live_keeps_the_native_states", level::live, "connected",
                                  "completed", "connected", "completed"},
                    reported_case{"silent_connected_reads_disconnected", level::disconnected,
                                  "connected", "connected", "disconnected", "disconnected"},
                    reported_case{"silent_completed_reads_disconnected", level::disconnected,
                                  "connected", "completed", "disconnected", "disconnected"},
                    reported_case{"a_native_failure_stands", level::disconnected, "failed",
                                  "failed", "failed", "failed"},
                    reported_case{"expired_reads_failed", level::failed, "connected", "connected",
                                  "failed", "failed"},
                    reported_case{"closed_always_stands", level::failed, "closed", "closed",
                                  "closed", "closed"}),
    test_names::by<&reported_case::name>{});

} // namespace
