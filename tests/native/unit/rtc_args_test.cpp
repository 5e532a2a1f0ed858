/*
 * Tests the argument readers of the rtc plug-in's commands, each turning a JSON arguments value
 * into either a typed argument struct or a failure carrying a text. A name-to-reader table reduces
 * every reader to its failure text. One parameterised test then checks, row by row, that
 * well-typed arguments are accepted and wrong ones name the offending key and command at the front
 * of the text. A last test reads successful results and checks the values passed on, such as
 * decoded data, defaults and the parsed video box.
 */
#include "case_names.hpp"
#include "plugins/rtc/args.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace {

using json = nlohmann::json;
namespace args = rtc::args;

// Every command's reader, as the plug-in's table calls it, reduced to the
// failure text (empty when the arguments are accepted).
std::string failure_of(const std::string& command, const json& given) {
    // Gives an empty string on success, since a result that is not a failure holds the parsed
    // arguments instead.
    auto text = [](const auto& parsed) {
        const auto* failed = std::get_if<args::failure>(&parsed);
        return failed ? failed->text : std::string();
    };
    // Built once on the first call. read_peer, read_description and read_channel take the command
    // name, so one reader serves several commands and reports the right one. at throws for a
    // command not in the table, which fails the test rather than letting it pass.
    static const std::map<std::string, std::function<std::string(const json&)>> readers = {
        {"create", [&](const json& a) { return text(args::read_create(a)); }},
        {"close", [&](const json& a) { return text(args::read_peer(a, "close")); }},
        {"create_offer", [&](const json& a) { return text(args::read_peer(a, "create_offer")); }},
        {"add_transceiver", [&](const json& a) { return text(args::read_add_transceiver(a)); }},
        {"create_data_channel",
         [&](const json& a) { return text(args::read_create_data_channel(a)); }},
        {"set_remote_description",
         [&](const json& a) { return text(args::read_description(a, "set_remote_description")); }},
        {"add_ice_candidate", [&](const json& a) { return text(args::read_add_ice_candidate(a)); }},
        {"channel_send", [&](const json& a) { return text(args::read_channel_send(a)); }},
        {"channel_close",
         [&](const json& a) { return text(args::read_channel(a, "channel_close")); }},
        {"send_audio", [&](const json& a) { return text(args::read_send_audio(a)); }},
        {"forward_video", [&](const json& a) { return text(args::read_forward_video(a)); }},
        {"show_video", [&](const json& a) { return text(args::read_show_video(a)); }},
        {"request_key_frame", [&](const json& a) { return text(args::read_request_key_frame(a)); }},
    };
    return readers.at(command)(given);
}

// One row: the command, its arguments as JSON text, and the key expected to fail.
struct arg_case {
    const char* command;
    const char* given;
    // The failing key, or "" when the arguments are accepted.
    const char* key;
};

class rtc_args_test : public testing::TestWithParam<arg_case> {};

TEST_P(rtc_args_test, answers_a_wrong_type_with_the_argument_failure) {
    const auto& c = GetParam();
    std::string failure = failure_of(c.command, json::parse(c.given));
    // An empty key means the arguments must be accepted, so the failure text must be empty.
    if (*c.key == '\0') {
        EXPECT_EQ(failure, "") << c.given;
    } else {
        // rfind starting at position 0 can only match at the very beginning, so this is a prefix
        // test and the detail after the colon is free. For example, close with {"pc":-1} must
        // start with invalid args `pc` for command `close`: .
        EXPECT_EQ(failure.rfind(std::string("invalid args `") + c.key + "` for command `" +
                                    c.command + "`: ",
                                0),
                  0u)
            << c.given << " gave " << failure;
    }
}

// The rows show the rules: null counts as absent for optional keys, and arguments that are not an
// object fail on the command's first key. Ids must be non-negative integers, enumerations accept
// only listed names, and numbers must fit their range, e.g. maxRetransmits 65536 and sdpMLineIndex
// 4294967296 are each one past the largest 16-bit and 32-bit value. With repeat true, the short
// AAE= and empty data are refused while the long payload is accepted. A box needs exactly four
// numbers whose size is neither negative nor as large as 1e9, though its position may be negative
// or fractional.
INSTANTIATE_TEST_SUITE_P(
    tables, rtc_args_test,
    testing::Values(
        arg_case{"create", "{}", ""},
        arg_case{"create", R"({"iceServers":null,"loopbackOnly":null})", ""},
        arg_case{"create", R"({"loopbackOnly":"yes"})", "loopbackOnly"},
        arg_case{"create", R"({"iceServers":{}})", "iceServers"},
        arg_case{"create", R"({"iceServers":[{"urls":"turn:t:1","username":5,"credential":"c"}]})",
                 "iceServers"},
        arg_case{"create", R"({"iceServers":[{"urls":"turn:t:1","username":"u","credential":[]}]})",
                 "iceServers"},
        arg_case{"create", R"([])", "iceServers"}, arg_case{"close", R"({"pc":1})", ""},
        arg_case{"close", R"({"pc":"1"})", "pc"}, arg_case{"close", R"({"pc":-1})", "pc"},
        arg_case{"close", R"([1])", "pc"}, arg_case{"create_offer", R"({})", "pc"},
        arg_case{"add_transceiver", R"({"pc":1,"kind":"video","direction":"recvonly"})", ""},
        arg_case{"add_transceiver", R"({"pc":1,"kind":"audio"})", ""},
        arg_case{"add_transceiver", R"({"pc":1,"kind":7})", "kind"},
        arg_case{"add_transceiver", R"({"pc":1,"kind":"text"})", "kind"},
        arg_case{"add_transceiver", R"({"pc":1,"kind":"video","direction":false})", "direction"},
        arg_case{"add_transceiver", R"({"pc":1,"kind":"video","direction":"stopped"})",
                 "direction"},
        arg_case{"add_transceiver", R"([1,"video"])", "pc"},
        arg_case{"create_data_channel",
                 R"({"pc":1,"label":"t","ordered":false,"maxRetransmits":0})", ""},
        arg_case{"create_data_channel", R"({"pc":1,"label":null})", "label"},
        arg_case{"create_data_channel", R"({"pc":1,"label":"t","ordered":"no"})", "ordered"},
        arg_case{"create_data_channel", R"({"pc":1,"label":"t","maxRetransmits":65536})",
                 "maxRetransmits"},
        arg_case{"create_data_channel", R"({"pc":1,"label":"t","maxRetransmits":1.5})",
                 "maxRetransmits"},
        arg_case{"set_remote_description", R"({"pc":1,"type":"answer","sdp":"v=0"})", ""},
        arg_case{"set_remote_description", R"({"pc":1,"type":3,"sdp":"v=0"})", "type"},
        arg_case{"set_remote_description", R"({"pc":1,"type":"rollback","sdp":"v=0"})", "type"},
        arg_case{"set_remote_description", R"({"pc":1,"type":"answer","sdp":{}})", "sdp"},
        arg_case{"add_ice_candidate", R"({"pc":1,"candidate":null,"sdpMLineIndex":null})", ""},
        arg_case{"add_ice_candidate", R"({"pc":1,"candidate":42})", "candidate"},
        arg_case{"add_ice_candidate", R"({"pc":1,"candidate":"candidate:1","sdpMLineIndex":"0"})",
                 "sdpMLineIndex"},
        arg_case{"add_ice_candidate", R"({"pc":1,"candidate":"c","sdpMLineIndex":4294967296})",
                 "sdpMLineIndex"},
        arg_case{"channel_send", R"({"pc":1,"channel":2,"data":"AAE=","binary":false})", ""},
        arg_case{"channel_send", R"({"pc":1,"channel":2,"data":"AAE=","binary":"true"})", "binary"},
        arg_case{"channel_send", R"({"pc":1,"channel":2,"data":"not base64"})", "data"},
        arg_case{"channel_send", R"({"pc":1,"channel":"2","data":"AAE="})", "channel"},
        arg_case{"channel_close", R"({"pc":1})", "channel"},
        arg_case{"send_audio", R"({"pc":1,"transceiver":2,"data":7})", "data"},
        arg_case{"send_audio", R"({"pc":1,"transceiver":null,"data":"AAE="})", "transceiver"},
        // A repeated packet lasts 10 ms to a second: never a timer that
        // fires without end or a packet that fills a second on its own.
        arg_case{"send_audio", R"({"pc":1,"transceiver":2,"data":"AAE=","repeat":false})", ""},
        arg_case{"send_audio", R"({"pc":1,"transceiver":2,"data":"AAE=","repeat":true})", "data"},
        arg_case{
            "send_audio",
            R"({"pc":1,"transceiver":2,"repeat":true,"data":"1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1Q=="})",
            ""},
        arg_case{"send_audio", R"({"pc":1,"transceiver":2,"data":"","repeat":true})", "data"},
        arg_case{"send_audio", R"({"pc":1,"transceiver":2,"data":"AAE=","repeat":1})", "repeat"},
        arg_case{"forward_video", R"({"pc":1,"transceiver":1,"to":2,"toTransceiver":1})", ""},
        arg_case{"forward_video", R"({"pc":1,"transceiver":1,"to":"2","toTransceiver":1})", "to"},
        arg_case{"forward_video", R"({"pc":1,"transceiver":1,"to":2})", "toTransceiver"},
        arg_case{"request_key_frame", R"({"pc":1,"transceiver":2})", ""},
        arg_case{"request_key_frame", R"({"pc":1})", "transceiver"},
        arg_case{"request_key_frame", R"({"pc":1,"transceiver":-2})", "transceiver"},
        arg_case{"show_video", R"({"pc":1,"transceiver":2})", ""},
        arg_case{"show_video", R"({"pc":1,"transceiver":2,"box":[1.5,-3,640,360],"backdrop":0})",
                 ""},
        arg_case{"show_video", R"({"pc":1,"transceiver":2,"box":null})", ""},
        arg_case{"show_video", R"({"pc":1,"transceiver":2,"box":[0,0,640]})", "box"},
        arg_case{"show_video", R"({"pc":1,"transceiver":2,"box":{"x":0}})", "box"},
        arg_case{"show_video", R"({"pc":1,"transceiver":2,"box":[0,0,"640",360]})", "box"},
        arg_case{"show_video", R"({"pc":1,"transceiver":2,"box":[0,0,-1,360]})", "box"},
        arg_case{"show_video", R"({"pc":1,"transceiver":2,"box":[0,0,1e9,360]})", "box"},
        arg_case{"show_video", R"({"pc":1,"transceiver":2,"box":[0,0,1,1],"backdrop":16777216})",
                 "backdrop"},
        arg_case{"show_video", R"({"pc":1,"transceiver":2,"box":[0,0,1,1],"backdrop":-1})",
                 "backdrop"},
        arg_case{"show_video", R"({"transceiver":2,"box":[0,0,1,1]})", "pc"}),
    [](const testing::TestParamInfo<arg_case>& info) {
        // Each name is built from the row's index and its command plus argument text, so rows
        // sharing a command stay distinct.
        return test_names::from_text(info.index,
                                     std::string(info.param.command) + " " + info.param.given);
    });

TEST(rtc_args, reads_the_values_the_body_uses) {
    auto created = args::read_create(json::parse(
        R"({"iceServers":[{"urls":"turn:t.test:3478","username":null,"credential":"c"},
                          {"urls":"stun:s.test:1"}],"loopbackOnly":true})"));
    const auto& c = std::get<args::create_args>(created);
    // A TURN entry whose username is null has no credentials and is left out.
    EXPECT_TRUE(c.servers.turn.empty());
    EXPECT_EQ(c.servers.stun, "stun://s.test:1");
    EXPECT_TRUE(c.loopback_only);

    // get_stats is not in the table, yet read_peer accepts any command name; the full text shows
    // the missing-key detail after the common prefix.
    auto missing = args::read_peer(json::object(), "get_stats");
    EXPECT_EQ(std::get<args::failure>(missing).text,
              "invalid args `pc` for command `get_stats`: command get_stats missing required key "
              "pc");

    // data arrives base64-encoded and is decoded to raw bytes, here /wAQ into ff 00 10 with its
    // zero byte kept; with no binary key the send defaults to binary.
    auto sent = std::get<args::channel_send_args>(
        args::read_channel_send(json::parse(R"({"pc":3,"channel":4,"data":"/wAQ"})")));
    EXPECT_EQ(sent.data, std::string("\xff\x00\x10", 3));
    EXPECT_TRUE(sent.binary);

    auto t = std::get<args::transceiver_args>(
        args::read_add_transceiver(json::parse(R"({"pc":1,"kind":"video","direction":null})")));
    // A null direction counts as absent and gives the default value 4.
    EXPECT_EQ(t.direction, 4);

    // backdrop 724743 is 0x0b0f07, i.e. 11 * 65536 + 15 * 256 + 7; the table shows it must be
    // non-negative and below 16777216, which is 0x1000000.
    auto shown = std::get<args::show_video_args>(args::read_show_video(
        json::parse(R"({"pc":1,"transceiver":2,"box":[4.5,8,640,360],"backdrop":724743})")));
    ASSERT_TRUE(shown.box.has_value());
    EXPECT_EQ(*shown.box, (std::array<double, 4>{4.5, 8, 640, 360}));
    EXPECT_EQ(shown.backdrop, 0x0b0f07u);
    // With no box key the box stays empty, the same as box null in the table.
    EXPECT_FALSE(std::get<args::show_video_args>(
                     args::read_show_video(json::parse(R"({"pc":1,"transceiver":2})")))
                     .box.has_value());
}

} // namespace
