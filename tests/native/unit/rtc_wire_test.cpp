#include "case_names.hpp"
#include "plugins/rtc/wire.hpp"
#include "shell/base64.hpp"

#include <gtest/gtest.h>

namespace {

using rtc::wire::ice_servers;
using json = nlohmann::json;

struct ice_case {
    const char* name;
    const char* servers;
    std::optional<std::string> stun;
    std::vector<std::string> turn;
};

class ice_servers_test : public testing::TestWithParam<ice_case> {};

TEST_P(ice_servers_test, reads_the_page_list) {
    const auto& c = GetParam();
    ice_servers out;
    EXPECT_EQ(rtc::wire::read_ice_servers(json::parse(c.servers), out), std::nullopt);
    EXPECT_EQ(out.stun, c.stun);
    EXPECT_EQ(out.turn, c.turn);
}

INSTANTIATE_TEST_SUITE_P(
    tables, ice_servers_test,
    testing::Values(ice_case{"none", "[]", std::nullopt, {}},
                    ice_case{"null", "null", std::nullopt, {}},
                    ice_case{"stun_text",
                             R"([{"urls":"stun:stun.example.test:3478"}])",
                             "stun://stun.example.test:3478",
                             {}},
                    ice_case{"first_stun_wins",
                             R"([{"urls":["stun:a.test:1","stun:b.test:2"]}])",
                             "stun://a.test:1",
                             {}},
                    ice_case{"turn_with_credentials",
                             R"([{"urls":["turn:t.test:3478?transport=udp","turns:t.test:5349"],
                      "username":"u:1","credential":"p@ss/w"}])",
                             std::nullopt,
                             {"turn://u%3A1:p%40ss%2Fw@t.test:3478?transport=udp",
                              "turns://u%3A1:p%40ss%2Fw@t.test:5349"}},
                    ice_case{"turn_without_credentials_dropped",
                             R"([{"urls":"turn:t.test:3478"}])",
                             std::nullopt,
                             {}},
                    ice_case{"host_with_userinfo_dropped",
                             R"([{"urls":"stun:evil@x.test:1"},{"urls":"http://x.test"}])",
                             std::nullopt,
                             {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ice_servers, refuses_values_that_are_not_server_lists) {
    for (const char* bad : {R"({"urls":"stun:a"})", R"([{"username":"x"}])", R"([{"urls":5}])",
                            R"([{"urls":["stun:a", 3]}])", R"("stun:a")"}) {
        ice_servers out;
        EXPECT_NE(rtc::wire::read_ice_servers(json::parse(bad), out), std::nullopt) << bad;
    }
}

struct candidate_case {
    const char* given;
    std::optional<std::string> expected;
};

class candidate_line_test : public testing::TestWithParam<candidate_case> {};

TEST_P(candidate_line_test, normalises_or_refuses) {
    EXPECT_EQ(rtc::wire::candidate_line(GetParam().given), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    tables, candidate_line_test,
    testing::Values(candidate_case{"candidate:1 1 udp 2113937151 127.0.0.1 5000 typ host",
                                   "candidate:1 1 udp 2113937151 127.0.0.1 5000 typ host"},
                    candidate_case{"a=candidate:1 1 udp 1 127.0.0.1 5000 typ host\r\n",
                                   "candidate:1 1 udp 1 127.0.0.1 5000 typ host"},
                    candidate_case{"  candidate:2 1 udp 1 ::1 9 typ host ",
                                   "candidate:2 1 udp 1 ::1 9 typ host"},
                    candidate_case{"end-of-candidates", std::nullopt},
                    candidate_case{"a=end-of-candidates", std::nullopt},
                    candidate_case{"candidate:1 1 udp 1 127.0.0.1 5000 typ host\r\na=ice-pwd:x",
                                   std::nullopt},
                    candidate_case{"", std::nullopt}),
    test_names::by<&candidate_case::given>{});

TEST(state_names, follow_the_native_order_and_close_out_of_range) {
    EXPECT_EQ(rtc::wire::connection_state_name(2), "connected");
    EXPECT_EQ(rtc::wire::connection_state_name(4), "failed");
    EXPECT_EQ(rtc::wire::connection_state_name(9), "closed");
    EXPECT_EQ(rtc::wire::ice_connection_state_name(3), "completed");
    EXPECT_EQ(rtc::wire::ice_connection_state_name(5), "disconnected");
    EXPECT_EQ(rtc::wire::ice_connection_state_name(-1), "closed");
    EXPECT_EQ(rtc::wire::signaling_state_name(2), "have-local-offer");
    EXPECT_EQ(rtc::wire::signaling_state_name(1), "closed");
    EXPECT_EQ(rtc::wire::gathering_state_name(2), "complete");
    EXPECT_EQ(rtc::wire::gathering_state_name(7), "new");
}

TEST(sdp_types_and_directions, map_both_ways) {
    for (const char* name : {"offer", "pranswer", "answer", "rollback"}) {
        auto value = rtc::wire::sdp_type_value(name);
        ASSERT_TRUE(value) << name;
        EXPECT_EQ(rtc::wire::sdp_type_name(*value), name);
    }
    EXPECT_EQ(rtc::wire::sdp_type_value("Offer"), std::nullopt);
    EXPECT_EQ(rtc::wire::direction_value("recvonly"), 3);
    EXPECT_EQ(rtc::wire::direction_value("sendrecv"), 4);
    EXPECT_EQ(rtc::wire::direction_value("stopped"), std::nullopt);
}

struct bundle_case {
    const char* name;
    const char* offer;
    const char* expected;
};

class offer_bundle : public ::testing::TestWithParam<bundle_case> {};

TEST_P(offer_bundle, gives_bundle_only_sections_a_port_as_browsers_do) {
    EXPECT_EQ(rtc::wire::offer_without_bundle_only(GetParam().offer), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    table, offer_bundle,
    ::testing::Values(
        bundle_case{"bundle_only_audio",
                    "v=0\r\na=group:BUNDLE video0 audio1\r\nm=video 9 UDP/TLS/RTP/SAVPF 102\r\n"
                    "a=mid:video0\r\nm=audio 0 UDP/TLS/RTP/SAVPF 8\r\na=bundle-only\r\n"
                    "a=sendrecv\r\na=mid:audio1\r\n",
                    "v=0\r\na=group:BUNDLE video0 audio1\r\nm=video 9 UDP/TLS/RTP/SAVPF 102\r\n"
                    "a=mid:video0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 8\r\na=sendrecv\r\n"
                    "a=mid:audio1\r\n"},
        bundle_case{"rejected_section_stays", "v=0\r\nm=audio 0 RTP/AVP 8\r\na=inactive\r\n",
                    "v=0\r\nm=audio 0 RTP/AVP 8\r\na=inactive\r\n"},
        bundle_case{"line_feeds_only_and_no_final_break",
                    "m=video 9 X 96\nm=application 0 UDP/DTLS/SCTP webrtc-datachannel\n"
                    "a=bundle-only",
                    "m=video 9 X 96\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\n"},
        bundle_case{"port_already_set_keeps_attribute", "m=audio 9 X 8\r\na=bundle-only\r\n",
                    "m=audio 9 X 8\r\na=bundle-only\r\n"},
        bundle_case{"empty", "", ""}),
    test_names::by<&bundle_case::name>{});

TEST(base64, round_trips_every_byte_and_refuses_bad_text) {
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all += char(i);
    }
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 255u, 256u}) {
        std::string part = all.substr(0, n);
        EXPECT_EQ(shell::base64_decode(shell::base64_encode(part)), part);
    }
    EXPECT_EQ(shell::base64_encode(std::string_view("\xff\x00\x10", 3)), "/wAQ");
    for (const char* bad : {"abc", "ab=c", "a b=", "====x", "ab\ncd=="}) {
        EXPECT_EQ(shell::base64_decode(bad), std::nullopt) << bad;
    }
}

} // namespace
