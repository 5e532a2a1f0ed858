#include "plugins/rtc/codecs.hpp"

#include <gtest/gtest.h>

namespace {

using json = nlohmann::json;
namespace codecs = rtc::codecs;

std::vector<std::string> ids(const std::vector<codecs::codec>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) {
        out.push_back(c.encoding + "/" + std::to_string(c.payload) + "/" + c.profile_level_id);
    }
    return out;
}

TEST(rtc_codecs, offers_each_decodable_profile_under_its_own_payload) {
    auto all =
        codecs::supported("video", {"constrained-baseline", "main", "high", "constrained-high"});
    EXPECT_EQ(ids(all), (std::vector<std::string>{"H264/102/42e01f", "H264/104/4d001f",
                                                  "H264/106/64001f", "H264/108/640c1f"}));
    // A profile no decoder takes is left out; the others keep their numbers.
    EXPECT_EQ(ids(codecs::supported("video", {"constrained-baseline", "high"})),
              (std::vector<std::string>{"H264/102/42e01f", "H264/106/64001f"}));
    EXPECT_EQ(ids(codecs::supported("audio", {})), (std::vector<std::string>{"PCMA/8/"}));
    EXPECT_EQ(codecs::rtp_caps(codecs::supported("audio", {})),
              "application/x-rtp,media=audio,encoding-name=PCMA,payload=8,clock-rate=8000");
    EXPECT_EQ(codecs::capabilities({all[2]}),
              json::parse(R"([{"mimeType":"video/H264","clockRate":90000,
                "sdpFmtpLine":"level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=64001f"}])"));
}

struct preference_case {
    const char* name;
    const char* preferences;
    std::vector<std::string> chosen;
};

class rtc_codec_preferences_test : public testing::TestWithParam<preference_case> {};

TEST_P(rtc_codec_preferences_test, keeps_what_the_page_names_in_its_order) {
    std::vector<codecs::codec> available =
        codecs::supported("video", {"constrained-baseline", "main", "high", "constrained-high"});
    auto audio = codecs::supported("audio", {});
    available.insert(available.end(), audio.begin(), audio.end());
    std::vector<codecs::codec> out;
    EXPECT_EQ(codecs::preferred(json::parse(GetParam().preferences), available, out), "");
    EXPECT_EQ(ids(out), GetParam().chosen);
}

INSTANTIATE_TEST_SUITE_P(
    tables, rtc_codec_preferences_test,
    testing::Values(
        preference_case{
            "high_first",
            R"([{"mimeType":"video/h264","sdpFmtpLine":"packetization-mode=1;profile-level-id=640C2A"},
                            {"mimeType":"video/H264","sdpFmtpLine":"profile-level-id=42e01f;packetization-mode=1"}])",
            {"H264/108/640c1f", "H264/102/42e01f"}},
        preference_case{"mode_zero_and_vp8_passed_over",
                        R"([{"mimeType":"video/H264","sdpFmtpLine":"profile-level-id=42e01f"},
                            {"mimeType":"video/VP8"}])",
                        {}},
        preference_case{"pcma_mono_8k_only",
                        R"([{"mimeType":"audio/PCMA","clockRate":8000},
                            {"mimeType":"audio/PCMA","clockRate":8000,"channels":2}])",
                        {"PCMA/8/"}},
        preference_case{"numbers_past_their_range_do_not_wrap",
                        R"([{"mimeType":"audio/PCMA","clockRate":4294975296},
                            {"mimeType":"audio/PCMA","clockRate":8000,"channels":4294967297}])",
                        {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(rtc_codecs, refuses_preferences_that_are_not_codec_lists) {
    std::vector<codecs::codec> out;
    EXPECT_NE(codecs::preferred(json::parse("{}"), {}, out), "");
    EXPECT_NE(codecs::preferred(json::parse(R"([{"clockRate":1}])"), {}, out), "");
}

} // namespace
