#include "case_names.hpp"
#include "plugins/rtc/sending.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <vector>

namespace {

using rtc::sending::limits;
using rtc::sending::router;
using rtc::sending::size;

struct scaled_case {
    const char* name;
    size in;
    double scale;
    size want;
};

class scaled_test : public testing::TestWithParam<scaled_case> {};

TEST_P(scaled_test, fits_the_divided_picture_in_even_sides) {
    const auto& c = GetParam();
    EXPECT_EQ(rtc::sending::scaled(c.in, c.scale), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    tables, scaled_test,
    testing::Values(scaled_case{"1080p_by_2", {1920, 1080}, 2.0, {960, 540}},
                    scaled_case{"720p_by_4_3", {1280, 720}, 1280.0 / 960, {960, 540}},
                    scaled_case{"544p_unscaled", {960, 544}, 1.0, {960, 544}},
                    scaled_case{"never_up", {640, 480}, 0.5, {640, 480}},
                    scaled_case{"odd_sides_round_down", {1001, 563}, 1.5, {666, 374}},
                    scaled_case{"at_least_two", {3, 3}, 10.0, {2, 2}}),
    test_names::by<&scaled_case::name>{});

// Sends `seconds` of a stream at `fps` with units of `bytes`, a key frame
// every `key_every` units; returns the route of the last unit and the time.
struct stream {
    size picture;
    double declared_fps;
    double fps;
    std::size_t bytes;
    int key_every;
};

bool feed(router& r, const stream& s, std::int64_t& now_us, int units) {
    bool last = false;
    for (int i = 0; i < units; ++i) {
        last = r.route(now_us, s.bytes, i % s.key_every == 0, s.picture, s.declared_fps);
        now_us += static_cast<std::int64_t>(1e6 / s.fps);
    }
    return last;
}

const limits live_limits{1'200'000, 25.0, 1.0};

TEST(sending_router, without_limits_everything_goes_on_as_received) {
    router r;
    EXPECT_TRUE(r.decided());
    EXPECT_FALSE(r.route(0, 50000, false, {1920, 1080}, 60));
    EXPECT_TRUE(r.decided());
}

TEST(sending_router, a_stream_within_the_limits_is_held_until_measured_then_goes_on) {
    router r;
    r.set_limits(live_limits);
    std::int64_t now = 0;
    // 544p at 25 frames a second and 1 Mbit/s: nothing is sent during the
    // first second, then it goes on as received from a key frame.
    feed(r, {{960, 544}, 25, 25, 5000, 10}, now, 20);
    EXPECT_FALSE(r.decided());
    feed(r, {{960, 544}, 25, 25, 5000, 10}, now, 20);
    EXPECT_TRUE(r.decided());
    EXPECT_FALSE(r.encoding());
    EXPECT_FALSE(feed(r, {{960, 544}, 25, 25, 9000, 10}, now, 250));
    EXPECT_FALSE(r.take_switched());
}

TEST(sending_router, a_larger_picture_is_encoded_from_the_first_key_frame) {
    router r;
    limits l = live_limits;
    l.scale = 1280.0 / 960;
    r.set_limits(l);
    std::int64_t now = 0;
    // A delta unit first: nothing can be decoded from it.
    EXPECT_FALSE(r.route(now, 4000, false, {1280, 720}, 30));
    EXPECT_FALSE(r.decided());
    EXPECT_TRUE(r.route(now + 33'000, 40000, true, {1280, 720}, 30));
    EXPECT_TRUE(r.decided());
    EXPECT_TRUE(r.take_switched());
    EXPECT_FALSE(r.take_switched());
    EXPECT_EQ(r.target(), (size{960, 540}));
    EXPECT_EQ(r.target_framerate(), 25.0);
    EXPECT_EQ(r.target_bitrate(), 1'080'000u);
}

TEST(sending_router, a_fast_or_heavy_stream_is_encoded_once_measured) {
    router fast;
    fast.set_limits(live_limits);
    std::int64_t now = 0;
    // 30 frames a second, declared nowhere: found over the first second.
    EXPECT_TRUE(feed(fast, {{960, 544}, 0, 30, 3000, 10}, now, 60));
    EXPECT_EQ(fast.target_framerate(), 25.0);

    router heavy;
    heavy.set_limits(live_limits);
    now = 0;
    // 25 frames a second of 8,000 bytes: 1.6 Mbit/s.
    EXPECT_TRUE(feed(heavy, {{960, 544}, 25, 25, 8000, 10}, now, 60));
    EXPECT_EQ(heavy.target(), (size{960, 544}));
}

TEST(sending_router, the_route_changes_only_with_new_limits) {
    router r;
    r.set_limits(live_limits);
    std::int64_t now = 0;
    EXPECT_TRUE(feed(r, {{960, 544}, 25, 25, 8000, 10}, now, 60));
    // The same limits again, or a lighter stream, leave the route as it is.
    r.set_limits(live_limits);
    EXPECT_TRUE(feed(r, {{960, 544}, 25, 25, 1000, 10}, now, 60));
    r.set_limits({});
    EXPECT_FALSE(feed(r, {{1920, 1080}, 30, 30, 20000, 10}, now, 60));
}

// The gate's pictures at 25 frames a second: the times of those that went
// on, from pictures at the given times (milliseconds).
std::vector<double> gated(const std::vector<double>& arrivals_ms) {
    rtc::sending::frame_gate gate;
    std::vector<double> passed;
    for (double t : arrivals_ms) {
        if (gate.admit(static_cast<std::int64_t>(t * 1e6), 40'000'000)) {
            passed.push_back(t);
        }
    }
    return passed;
}

// The most pictures that lie within any one second.
std::size_t most_in_a_second(const std::vector<double>& times) {
    std::size_t most = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        auto end = std::lower_bound(times.begin() + i, times.end(), times[i] + 1000.0);
        most = std::max(most, static_cast<std::size_t>(end - (times.begin() + i)));
    }
    return most;
}

struct gate_case {
    const char* name;
    double fps;        // the source's rate
    double stall_ms;   // from 1 s on, nothing for this long, then the held pictures 1 ms apart
    double jitter_ms;  // arrivals off their times by up to this
    std::size_t least; // pictures let through over the ten seconds at least
};

class frame_gate_test : public testing::TestWithParam<gate_case> {};

TEST_P(frame_gate_test, lets_no_second_carry_more_than_the_rate) {
    const auto& c = GetParam();
    std::vector<double> arrivals;
    const double step = 1000.0 / c.fps;
    int held = 0;
    for (int i = 0; i * step < 10'000.0; ++i) {
        double t = i * step + (i % 3 - 1) * c.jitter_ms;
        if (t >= 1000.0 && t < 1000.0 + c.stall_ms) {
            ++held;
            continue;
        }
        for (int k = 0; k < held; ++k) {
            arrivals.push_back(1000.0 + c.stall_ms + k);
        }
        held = 0;
        arrivals.push_back(t);
    }
    std::sort(arrivals.begin(), arrivals.end());
    auto passed = gated(arrivals);
    // The rate, and one picture more for the half slot a picture may come
    // early.
    EXPECT_LE(most_in_a_second(passed), 26u);
    EXPECT_GE(passed.size(), c.least);
}

INSTANTIATE_TEST_SUITE_P(tables, frame_gate_test,
                         testing::Values(gate_case{"steady_30", 30, 0, 0, 249},
                                         gate_case{"jittered_30", 30, 0, 10, 240},
                                         gate_case{"stalled_240_ms", 30, 240, 0, 240},
                                         gate_case{"stalled_2_s", 30, 2000, 0, 195},
                                         gate_case{"source_at_the_rate_jittered", 25, 0, 8, 250},
                                         gate_case{"slower_source_all_go_on", 20, 0, 0, 200}),
                         test_names::by<&gate_case::name>{});

TEST(frame_gate, a_time_before_the_last_picture_starts_the_count_afresh) {
    rtc::sending::frame_gate gate;
    EXPECT_TRUE(gate.admit(5'000'000'000, 40'000'000));
    EXPECT_FALSE(gate.admit(5'010'000'000, 40'000'000));
    // A new segment from time 0: its first picture goes on, and the gate
    // holds the new count.
    EXPECT_TRUE(gate.admit(0, 40'000'000));
    EXPECT_FALSE(gate.admit(15'000'000, 40'000'000));
    EXPECT_TRUE(gate.admit(30'000'000, 40'000'000));
    // Without a rate every picture goes on.
    EXPECT_TRUE(gate.admit(31'000'000, 0));
}

// How many 20 ms packets a pace started at 0 sends again by each of the
// given times (milliseconds), ticked at those times.
std::vector<int> paced(const std::vector<std::int64_t>& ticks_ms) {
    rtc::sending::packet_pace pace;
    pace.start(0, 20'000);
    std::vector<int> sent;
    for (auto t : ticks_ms) {
        sent.push_back(pace.due(t * 1000));
    }
    return sent;
}

TEST(packet_pace, sends_one_packet_a_duration_and_makes_up_a_short_delay) {
    // Nothing before the first duration; one at each; a tick late by part
    // of a duration sends the one due and the next comes on time.
    EXPECT_EQ(paced({5, 19, 20, 39, 41, 60, 85, 99, 100}),
              (std::vector<int>{0, 0, 1, 0, 1, 1, 1, 0, 1}));
    // A timer that drifts 2 ms a tick still sends fifty a second.
    std::vector<std::int64_t> drifting;
    for (std::int64_t t = 22; t <= 1000; t += 22) {
        drifting.push_back(t);
    }
    drifting.push_back(1000);
    auto sent = paced(drifting);
    EXPECT_EQ(std::accumulate(sent.begin(), sent.end(), 0), 50);
}

TEST(packet_pace, sends_at_most_a_few_at_once_after_a_stall_and_keeps_its_pace) {
    // A second without a tick: three go at once, the rest are skipped, and
    // the pace goes on from there.
    EXPECT_EQ(paced({1000, 1010, 1020, 1040}), (std::vector<int>{3, 0, 1, 1}));
    rtc::sending::packet_pace unset;
    EXPECT_EQ(unset.due(1'000'000), 0);
}

} // namespace
