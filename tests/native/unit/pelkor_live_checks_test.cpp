/*
 * Table-driven checks of the pelkor_live validators: the resource identifier form, the rules for a
 * publishing offer, the Location path rule, decoding an answer body by its byte order mark or
 * charset, and the size and start of an answer text. The telemetry tests first run read_sample on
 * a command's args and then pass the resulting Telemetry to telemetry_in_range or telemetry_body,
 * so shape errors and range errors are tested apart. One test sends the whole call text through
 * shell::parse_bridge_call, so the repeated keys it records reach read_sample. Every suite names
 * its cases through test_names::from_text with the case index.
 */
#include "case_names.hpp"
#include "pelkor_live/checks.hpp"
#include "pelkor_live/telemetry.hpp"
#include "shell/command.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace {

using nlohmann::json;

// One input text and whether the function under test must accept it; several suites here share it.
struct text_case {
    const char* name;
    std::string text;
    bool accepted;
};

// Generic so that every suite's parameter type works, as long as it has a name field.
auto names = [](const auto& info) { return test_names::from_text(info.index, info.param.name); };

class identifier_form : public testing::TestWithParam<text_case> {};
// From the table, resource_id accepts exactly the 8-4-4-4-12 hex form with dashes, in either case
// and with any version digit. Being one character short, braces, a trailing space, a moved dash, a
// non-hex character, a path or an empty text each refuse.
TEST_P(identifier_form, is_exactly_a_uuid_text) {
    EXPECT_EQ(pelkor_live::resource_id(GetParam().text), GetParam().accepted);
}
INSTANTIATE_TEST_SUITE_P(
    table, identifier_form,
    testing::Values(text_case{"lower", "0f8e2d1c-3b4a-5968-7a6b-5c4d3e2f1a0b", true},
                    text_case{"upper", "0F8E2D1C-3B4A-5968-7A6B-5C4D3E2F1A0B", true},
                    text_case{"any_version_digit", "00000000-0000-0000-0000-000000000000", true},
                    text_case{"35_bytes", "0f8e2d1c-3b4a-5968-7a6b-5c4d3e2f1a0", false},
                    text_case{"braces", "{0f8e2d1c-3b4a-5968-7a6b-5c4d3e2f1a}", false},
                    text_case{"trailing_space", "0f8e2d1c-3b4a-5968-7a6b-5c4d3e2f1a0b ", false},
                    text_case{"dash_moved", "0f8e2d1c3-b4a-5968-7a6b-5c4d3e2f1a0b", false},
                    text_case{"non_hex", "0f8e2d1c-3b4a-5968-7a6b-5c4d3e2f1a0g", false},
                    text_case{"path_escape", "../../../../../../../../../admin/x", false},
                    text_case{"empty", "", false}),
    names);

// A video media line with port 9. offer() puts the four session lines, each ended by CRLF, in
// front of the body it is given.
const std::string video = "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n";
std::string offer(const std::string& body) {
    return "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n" + body;
}

class offer_rules : public testing::TestWithParam<text_case> {};
// From the table, video_offer accepts only one media section, which must be video with a non-zero
// port and exactly one direction attribute, "a=sendonly", written exactly. Attributes with a
// trailing space or in upper case are not matched, which is why "a=sendrecv " is ignored. The
// first line must end in CRLF; later lines may end in LF alone, and the last line needs no ending.
TEST_P(offer_rules, accept_one_send_only_video_section) {
    EXPECT_EQ(pelkor_live::video_offer(GetParam().text), GetParam().accepted);
}
INSTANTIATE_TEST_SUITE_P(
    table, offer_rules,
    testing::Values(
        text_case{"video_port_9", offer(video + "a=sendonly\r\n"), true},
        text_case{"line_feeds_only_after_first",
                  "v=0\r\n" + std::string("m=video 9 X 96\na=sendonly\n"), true},
        text_case{"no_final_line_end", offer(video + "a=sendonly"), true},
        text_case{"first_line_feed_only", "v=0\nm=video 9 X 96\na=sendonly\n", false},
        text_case{"port_0", offer("m=video 0 UDP/TLS/RTP/SAVPF 96\r\na=sendonly\r\n"), false},
        text_case{"audio_besides_video",
                  offer(video + "a=sendonly\r\nm=audio 9 UDP/TLS/RTP/SAVPF 8\r\na=sendonly\r\n"),
                  false},
        text_case{"audio_only", offer("m=audio 9 UDP/TLS/RTP/SAVPF 8\r\na=sendonly\r\n"), false},
        text_case{"no_media", offer("a=sendonly\r\n"), false},
        text_case{"sendonly_and_sendrecv", offer(video + "a=sendonly\r\na=sendrecv\r\n"), false},
        text_case{"sendonly_and_recvonly", offer(video + "a=sendonly\r\na=recvonly\r\n"), false},
        text_case{"no_direction", offer(video), false},
        text_case{"sendonly_with_trailing_space", offer(video + "a=sendonly \r\n"), false},
        text_case{"sendrecv_with_trailing_space_ignored",
                  offer(video + "a=sendonly\r\na=sendrecv \r\n"), true},
        text_case{"upper_case_attribute", offer(video + "a=SENDONLY\r\n"), false},
        text_case{"four_bytes", "v=0\r", false},
        text_case{"exactly_65536_bytes",
                  [] {
                      // The filler is 65536 - o.size() - 2 bytes, so o, the filler and the closing
                      // CRLF add up to exactly 65536 bytes. The next case builds 65537 the same
                      // way, putting the inclusive size limit between them.
                      std::string o = offer(video + "a=sendonly\r\na=x:");
                      return o + std::string(65536 - o.size() - 2, 'y') + "\r\n";
                  }(),
                  true},
        text_case{"65537_bytes",
                  [] {
                      std::string o = offer(video + "a=sendonly\r\na=x:");
                      return o + std::string(65537 - o.size() - 2, 'y') + "\r\n";
                  }(),
                  false}),
    names);

class location_rule : public testing::TestWithParam<text_case> {};
TEST_P(location_rule, takes_only_a_path_under_the_endpoint) {
    // Only a relative path made of /live/pelkor/whip/ and one identifier gives a value. A scheme
    // and host, the bare prefix, another endpoint, a query or non-ASCII bytes give none.
    EXPECT_EQ(pelkor_live::resource_of_location(GetParam().text).has_value(), GetParam().accepted);
}
INSTANTIATE_TEST_SUITE_P(
    table, location_rule,
    testing::Values(
        text_case{"path", "/live/pelkor/whip/0f8e2d1c-3b4a-5968-7a6b-5c4d3e2f1a0b", true},
        text_case{"absolute_url",
                  "https://live.example/live/pelkor/whip/0f8e2d1c-3b4a-5968-7a6b-5c4d3e2f1a0b",
                  false},
        text_case{"prefix_only", "/live/pelkor/whip/", false},
        text_case{"other_endpoint", "/live/other/whip/0f8e2d1c-3b4a-5968-7a6b-5c4d3e2f1a0b", false},
        text_case{"query_after_id", "/live/pelkor/whip/0f8e2d1c-3b4a-5968-7a6b-5c4d3e2f1a0b?x=1",
                  false},
        text_case{"non_ascii", "/live/pelkor/whip/0f8e2d1c-3b4a-5968-7a6b-5c4d3e2f1a0\xc3\xa9",
                  false}),
    names);

TEST(location_rule, keeps_the_case_of_the_identifier) {
    // The identifier comes back as written, with mixed case kept rather than normalized.
    EXPECT_EQ(
        pelkor_live::resource_of_location("/live/pelkor/whip/0F8E2D1C-3b4a-5968-7A6B-5C4D3E2F1A0B"),
        "0F8E2D1C-3b4a-5968-7A6B-5C4D3E2F1A0B");
}

// Raw body bytes, the Content-Type header value, and the UTF-8 text the decoding must produce.
struct decode_case {
    const char* name;
    std::string body;
    std::string content_type;
    std::string text;
};
class answer_decoding : public testing::TestWithParam<decode_case> {};
TEST_P(answer_decoding, reads_the_charset_or_the_byte_order_mark) {
    EXPECT_EQ(pelkor_live::decode_body(GetParam().body, GetParam().content_type), GetParam().text);
}
// The explicit lengths are needed because the bodies hold NUL bytes. The literal is split before
// "0" so that "\0" followed by "0" is not read as one octal escape. From the table: a byte order
// mark beats any label and is removed, each malformed byte becomes U+FFFD, a quoted label without
// a space is read, an unknown label falls back to UTF-8, and the ISO-8859-1 label maps 0x80 to the
// euro sign, as windows-1252 does.
INSTANTIATE_TEST_SUITE_P(
    table, answer_decoding,
    testing::Values(decode_case{"utf8_default", "v=0\xc3\xa9", "application/sdp", "v=0\xc3\xa9"},
                    decode_case{"malformed_utf8", "v=0\xff\xc3", "", "v=0\xef\xbf\xbd\xef\xbf\xbd"},
                    decode_case{"utf8_bom_removed", "\xef\xbb\xbfv=0", "", "v=0"},
                    decode_case{"utf16le_bom",
                                std::string("\xff\xfev\0=\0"
                                            "0\0",
                                            8),
                                "", "v=0"},
                    decode_case{"utf16be_bom_beats_label",
                                std::string("\xfe\xff\0v\0=\0"
                                            "0",
                                            8),
                                "application/sdp; charset=latin1", "v=0"},
                    decode_case{"utf16le_label",
                                std::string("v\0=\0"
                                            "0\0",
                                            6),
                                "application/sdp;charset=\"UTF-16LE\"", "v=0"},
                    decode_case{"latin1_label", "v=0\xe9\x80",
                                "application/sdp; charset=ISO-8859-1", "v=0\xc3\xa9\xe2\x82\xac"},
                    decode_case{"unknown_label_is_utf8", "v=0\xc3\xa9",
                                "application/sdp; charset=x-unknown", "v=0\xc3\xa9"}),
    names);

TEST(answer_text, needs_v0_and_at_most_65536_bytes) {
    // The text must begin with "v=0", so "v=" alone fails. "v=0" plus 65533 bytes is exactly 65536
    // and is accepted; one more byte is refused.
    EXPECT_TRUE(pelkor_live::answer_text("v=0"));
    EXPECT_FALSE(pelkor_live::answer_text("v="));
    EXPECT_FALSE(pelkor_live::answer_text("x=0\r\n"));
    EXPECT_TRUE(pelkor_live::answer_text("v=0" + std::string(65533, 'a')));
    EXPECT_FALSE(pelkor_live::answer_text("v=0" + std::string(65534, 'a')));
}

// ---- telemetry --------------------------------------------------------------

const char* source = "0f8e2d1c-3b4a-5968-7a6b-5c4d3e2f1a0b";

// Starts from the three fields every sample here carries, with values inside their ranges, and
// then sets or replaces one key. That key alone decides each range case.
json sample_with(const char* key, json value) {
    json s = {{"sourceId", source}, {"sequence", 1}, {"ageMs", 0}};
    s[key] = std::move(value);
    return s;
}

struct range_case {
    const char* name;
    json sample;
    bool accepted;
};
class telemetry_ranges : public testing::TestWithParam<range_case> {};
TEST_P(telemetry_ranges, bound_each_field_inclusively) {
    // Every range case must read without error, so only telemetry_in_range decides acceptance. If
    // a sample fails to read, the message shows the reader's text.
    auto read = pelkor_live::read_sample({{"sample", GetParam().sample}}, "pelkor_live_telemetry");
    ASSERT_TRUE(std::holds_alternative<pelkor_live::Telemetry>(read))
        << std::get<std::string>(read);
    EXPECT_EQ(pelkor_live::telemetry_in_range(std::get<pelkor_live::Telemetry>(read)),
              GetParam().accepted);
}
// Each bound is inclusive. sequence runs from 1 to 2^53 - 1, the largest integer a double holds
// exactly. ageMs goes up to 2500, voltage from 0 (negative zero counts) to 36, current from -20 to
// 20, and temperature from -55 to 125. sourceId must have the identifier form, in either case.
INSTANTIATE_TEST_SUITE_P(
    table, telemetry_ranges,
    testing::Values(
        range_case{"sequence_0", sample_with("sequence", 0), false},
        range_case{"sequence_1", sample_with("sequence", 1), true},
        range_case{"sequence_2_53_less_1", sample_with("sequence", 9007199254740991ULL), true},
        range_case{"sequence_2_53", sample_with("sequence", 9007199254740992ULL), false},
        range_case{"age_2500", sample_with("ageMs", 2500), true},
        range_case{"age_2501", sample_with("ageMs", 2501), false},
        range_case{"voltage_0", sample_with("voltage", 0), true},
        range_case{"voltage_36", sample_with("voltage", 36), true},
        range_case{"voltage_negative_zero", sample_with("voltage", -0.0), true},
        range_case{"voltage_36_0001", sample_with("voltage", 36.0001), false},
        range_case{"voltage_minus_0_5", sample_with("voltage", -0.5), false},
        range_case{"current_minus_20", sample_with("current", -20), true},
        range_case{"current_20", sample_with("current", 20), true},
        range_case{"current_20_5", sample_with("current", 20.5), false},
        range_case{"temperature_minus_55", sample_with("temperature", -55), true},
        range_case{"temperature_125", sample_with("temperature", 125), true},
        range_case{"temperature_125_5", sample_with("temperature", 125.5), false},
        range_case{"charging_any", sample_with("charging", true), true},
        range_case{"source_upper_case",
                   sample_with("sourceId", "0F8E2D1C-3B4A-5968-7A6B-5C4D3E2F1A0B"), true},
        range_case{"source_not_identifier", sample_with("sourceId", "TSD-9651"), false}),
    names);

struct shape_case {
    const char* name;
    json args;
};
class telemetry_shape : public testing::TestWithParam<shape_case> {};
TEST_P(telemetry_shape, is_refused_with_the_argument_text) {
    // Shape errors are found by read_sample itself, and its message starts with the argument and
    // command names. The cases cover a missing or non-object sample, an extra key, a missing
    // ageMs, an ageMs beyond 16 bits (70000 > 65535), a negative or fractional sequence, and
    // mistyped voltage or charging.
    auto read = pelkor_live::read_sample(GetParam().args, "pelkor_live_telemetry");
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    EXPECT_TRUE(std::get<std::string>(read).starts_with(
        "invalid args `sample` for command `pelkor_live_telemetry`: "))
        << std::get<std::string>(read);
}
INSTANTIATE_TEST_SUITE_P(
    table, telemetry_shape,
    testing::Values(shape_case{"no_sample", json::object()},
                    shape_case{"not_an_object", {{"sample", json::array()}}},
                    shape_case{"extra_key", {{"sample", sample_with("robot", "TSD-9651")}}},
                    shape_case{"missing_age",
                               {{"sample", {{"sourceId", source}, {"sequence", 1}}}}},
                    shape_case{"age_outside_16_bits", {{"sample", sample_with("ageMs", 70000)}}},
                    shape_case{"negative_sequence", {{"sample", sample_with("sequence", -1)}}},
                    shape_case{"fractional_sequence", {{"sample", sample_with("sequence", 1.5)}}},
                    shape_case{"voltage_as_text", {{"sample", sample_with("voltage", "12")}}},
                    shape_case{"charging_as_number", {{"sample", sample_with("charging", 1)}}}),
    names);

// From the call's text as the page sends it: a key given twice inside the
// sample (or the sample itself given twice) is refused, not read as its last
// value; repeats elsewhere in a call are no concern of the sample's.
TEST(telemetry_sample, with_a_repeated_key_is_refused_from_the_call_text) {
    // head leaves the sample object open so that each case can add keys before closing it.
    const std::string head =
        std::string(R"({"sourceId":")") + source + R"(","sequence":1,"ageMs":0)";
    const std::string sample = head + "}";
    struct call_case {
        std::string args;
        std::optional<std::string> refusal;
    };
    for (const auto& k : {
             call_case{R"({"sample":)" + sample + "}", std::nullopt},
             call_case{R"({"sample":)" + head + R"(,"sequence":2}})", "duplicate field `sequence`"},
             call_case{R"({"sample":)" + sample + R"(,"sample":)" + sample + "}",
                       "duplicate field `sample`"},
             call_case{R"({"sample":)" + head + R"(,"voltage":null,"voltage":12}})",
                       "duplicate field `voltage`"},
         }) {
        // The whole call goes through parse_bridge_call, so repeated_keys reflects the text as
        // sent. read_sample is given that list and refuses only repeats inside the sample or of
        // the sample key, naming the field.
        auto call = shell::parse_bridge_call(R"({"id":1,"cmd":"pelkor_live_telemetry","args":)" +
                                             k.args + "}");
        ASSERT_TRUE(call) << k.args;
        auto read =
            pelkor_live::read_sample(call->args, "pelkor_live_telemetry", call->repeated_keys);
        if (!k.refusal) {
            EXPECT_TRUE(std::holds_alternative<pelkor_live::Telemetry>(read)) << k.args;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<std::string>(read)) << k.args;
        EXPECT_EQ(std::get<std::string>(read),
                  "invalid args `sample` for command `pelkor_live_telemetry`: " + *k.refusal);
    }
}

TEST(bridge_call, names_each_repeated_key_by_its_object) {
    // The call repeats "cmd" and also repeats keys inside its args at three places.
    auto call = shell::parse_bridge_call(
        R"({"id":1,"cmd":"c","cmd":"d","args":{"a":[1,{"x":1,"x":2}],"a/b":{"k":0,"k":1},"z":0,"z":1}})");
    ASSERT_TRUE(call);
    // The pairs are collected in the parser's order, which the expected vector below fixes.
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& r : call->repeated_keys) {
        found.emplace_back(r.object, r.key);
    }
    // Only the arguments' own: the call's repeated "cmd" is not among them.
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                         {"/a/1", "x"}, {"/a~1b", "k"}, {"", "z"}}));
}

TEST(telemetry_body, is_rebuilt_in_order_with_nulls_for_absent_values) {
    // Only current is given, so the body must list all seven fields in a fixed order with null for
    // the three absent values.
    auto read = pelkor_live::read_sample({{"sample", sample_with("current", -1.25)}},
                                         "pelkor_live_telemetry");
    EXPECT_EQ(pelkor_live::telemetry_body(std::get<pelkor_live::Telemetry>(read)),
              std::string(R"({"sourceId":")") + source +
                  R"(","sequence":1,"ageMs":0,"voltage":null,"current":-1.25,)"
                  R"("temperature":null,"charging":null})");
}

} // namespace
