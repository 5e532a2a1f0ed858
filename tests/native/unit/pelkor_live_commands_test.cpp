/*
 * Tests the pelkor_live commands publish, close and telemetry against a local scripted server from
 * live_server_fixture, which records every request it receives. Each command takes an endpoint
 * made of an origin and a function that yields a config_result (a token, none or a failure), and
 * returns an outcome holding either a JSON value or failure text. The tests fix the order of the
 * work: bad input is refused first, then the configuration decides, then the origin is screened,
 * and only then is one request sent. The answer's status, headers and body size are then checked,
 * with time limits on slow or endless servers.
 */
#include "case_names.hpp"
#include "live_server_fixture.hpp"
#include "pelkor_live/commands.hpp"
#include "pelkor_live/telemetry.hpp"
#include "pelkor_live/texts.hpp"
#include "shell/base64.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using pelkor_live::config_result;
using pelkor_live::outcome;

// 64 characters; basic() encodes this token into the Authorization header every configured request
// must carry.
const std::string token = "0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdefABCD";
const std::string resource = "0f8e2d1c-3b4a-5968-7a6b-5c4d3e2f1a0b";
const std::string source = "9A8B7C6D-5E4F-4a3b-2c1d-0e0f1a2b3c4d";
const std::string offer =
    "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
    "a=sendonly\r\n";
const std::string answer_sdp = "v=0\r\no=- 3 4 IN IP4 127.0.0.1\r\ns=-\r\n";
const std::string location = "Location: /live/pelkor/whip/" + resource + "\r\n";
const std::string id = "ID: " + source + "\r\n";

// Binds an origin to a configuration source that always yields c. The lambda holds its own copy of
// c, so the endpoint outlives the argument.
pelkor_live::endpoint with(const std::string& origin, config_result c) {
    return {origin, [c] { return c; }};
}
pelkor_live::endpoint configured(const std::string& origin) {
    return with(origin, config_result::token(token));
}

// Gives the failure text, or "value " plus the JSON dump on success. A success then never equals a
// failure constant and still prints readably; the close case below expects "value null".
std::string failure_of(const outcome& o) {
    auto* text = std::get_if<std::string>(&o);
    return text ? *text : "value " + std::get<json>(o).dump();
}

// The HTTP Basic credential the commands must send: base64 of the user name, a colon and the
// token.
std::string basic() {
    return "Basic " + shell::base64_encode("pelkor-quorvane:" + token);
}

TEST(live_publish, posts_the_offer_and_gives_the_answer) {
    // A 201 answer with Location and ID gives the SDP, the resource taken from the Location path,
    // and the source taken from the ID header.
    live_test::server server(live_test::answer(
        "201 Created", location + id + "Content-Type: application/sdp\r\n", answer_sdp));
    outcome o = pelkor_live::publish(configured(server.origin()), "TSD-9651", offer);
    ASSERT_TRUE(std::holds_alternative<json>(o)) << failure_of(o);
    EXPECT_EQ(std::get<json>(o),
              (json{{"sdp", answer_sdp}, {"resource", resource}, {"sourceId", source}}));
    // Exactly one POST to the WHIP path, with Basic credentials, the SDP content type and the
    // offer byte for byte.
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/live/pelkor/whip");
    EXPECT_EQ(requests[0].header("authorization"), basic());
    EXPECT_EQ(requests[0].header("content-type"), "application/sdp");
    EXPECT_EQ(requests[0].body, offer);
}

TEST(live_publish, keeps_the_case_of_the_resource_id) {
    std::string upper = "0F8E2D1C-3B4A-5968-7A6B-5C4D3E2F1A0B";
    // Header names arrive in lower case here, and no Content-Type is sent, yet the answer is still
    // taken. The resource keeps its upper case.
    live_test::server server(live_test::answer(
        "201 Created", "location: /live/pelkor/whip/" + upper + "\r\nid: " + source + "\r\n",
        "v=0"));
    outcome o = pelkor_live::publish(configured(server.origin()), "TSD-9651", offer);
    ASSERT_TRUE(std::holds_alternative<json>(o)) << failure_of(o);
    EXPECT_EQ(std::get<json>(o)["resource"], upper);
    EXPECT_EQ(std::get<json>(o)["sdp"], "v=0");
}

// Builds a chunked body of size bytes that begins with "v=0", cut into 4096-byte chunks, each
// preceded by its hex length, and closed by the zero chunk. For example, 70000 gives 17 chunks of
// 4096 (1000 hex) and one of 368 (170 hex).
std::string chunked(std::size_t size) {
    std::string body(size, 'a');
    body.replace(0, 3, "v=0");
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += 4096) {
        std::string piece = body.substr(at, 4096);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%zx", piece.size());
        out += std::string(hex) + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

struct answer_case {
    const char* name;
    live_test::server::script script;
    // The exact failure text expected from publish, usually one of the pelkor_live constants.
    std::string_view failure;
};

class live_publish_answer : public testing::TestWithParam<answer_case> {};

TEST_P(live_publish_answer, fails_with_its_text) {
    live_test::server server(GetParam().script);
    outcome o = pelkor_live::publish(configured(server.origin()), "TSD-9651", offer);
    EXPECT_EQ(failure_of(o), GetParam().failure);
    // Redirects are never followed: one request reached the server.
    EXPECT_EQ(server.requests().size(), 1u);
}

using live_test::answer;
const std::string head_ok = location + id;

// From the table: only 201 is taken, so 200 and a redirect give publisher_unavailable. The
// Location must be a path and the ID an identifier. A body over 65536 bytes, whether declared or
// only counted while reading chunks, gives invalid_answer. A body that stops short gives
// answer_unavailable, and no answer at all gives connection_unavailable.
INSTANTIATE_TEST_SUITE_P(
    table, live_publish_answer,
    testing::Values(
        answer_case{"status_200", answer("200 OK", head_ok, answer_sdp),
                    pelkor_live::publisher_unavailable},
        answer_case{"redirect_307",
                    answer("307 Temporary Redirect",
                           "Location: /live/pelkor/whip/" + resource + "\r\n" + id, ""),
                    pelkor_live::publisher_unavailable},
        answer_case{"absolute_location",
                    answer("201 Created",
                           "Location: http://127.0.0.1/live/pelkor/whip/" + resource + "\r\n" + id,
                           answer_sdp),
                    pelkor_live::invalid_session},
        answer_case{"no_location", answer("201 Created", id, answer_sdp),
                    pelkor_live::invalid_session},
        answer_case{"no_id", answer("201 Created", location, answer_sdp),
                    pelkor_live::invalid_source},
        answer_case{
            "id_35_characters",
            answer("201 Created", location + "ID: " + source.substr(1) + "\r\n", answer_sdp),
            pelkor_live::invalid_source},
        answer_case{"declared_length_over_65536",
                    answer("201 Created", head_ok + "Content-Length: 70000\r\n", ""),
                    pelkor_live::invalid_answer},
        answer_case{
            "chunked_70000_bytes",
            answer("201 Created", head_ok + "Transfer-Encoding: chunked\r\n", chunked(70000)),
            pelkor_live::invalid_answer},
        answer_case{"not_sdp", answer("201 Created", head_ok, "x=0\r\n"),
                    pelkor_live::invalid_answer},
        answer_case{"two_bytes", answer("201 Created", head_ok, "v="), pelkor_live::invalid_answer},
        answer_case{
            "endless_body",
            [](int fd, const live_test::recorded_request&, const std::atomic<bool>& stopping) {
                // Sends a first 4096-byte chunk starting with "v=0" (3 + 4093 bytes), then repeats
                // full chunks until a write fails or the server stops. publish must give up once
                // the total passes 65536 rather than read forever.
                live_test::server::write_all(fd,
                                             "HTTP/1.1 201 Created\r\n" + head_ok +
                                                 "Transfer-Encoding: chunked\r\n\r\n1000\r\nv=0" +
                                                 std::string(4093, 'a') + "\r\n");
                std::string piece = "1000\r\n" + std::string(4096, 'a') + "\r\n";
                while (!stopping && live_test::server::write_all(fd, piece)) {
                }
            },
            pelkor_live::invalid_answer},
        answer_case{"body_cut_short",
                    [](int fd, const live_test::recorded_request&, const std::atomic<bool>&) {
                        // Declares 100 bytes but writes only three of them.
                        live_test::server::write_all(fd, "HTTP/1.1 201 Created\r\n" + head_ok +
                                                             "Content-Length: 100\r\n\r\nv=0");
                    },
                    pelkor_live::answer_unavailable},
        answer_case{"no_answer_at_all",
                    [](int, const live_test::recorded_request&, const std::atomic<bool>&) {},
                    pelkor_live::connection_unavailable}),
    [](const auto& info) { return test_names::from_text(info.index, info.param.name); });

struct refused_case {
    const char* name;
    std::string device;
    std::string sdp;
};

class live_publish_refusal : public testing::TestWithParam<refused_case> {};

// Each configuration is tried, including a failing one; every bad device or offer still gives
// invalid_offer, and the server records nothing.
TEST_P(live_publish_refusal, comes_before_the_configuration_and_the_network) {
    live_test::server server(answer("201 Created", head_ok, answer_sdp));
    for (config_result c : {config_result::token(token), config_result::none(),
                            config_result::failure(pelkor_live::invalid_configuration)}) {
        outcome o =
            pelkor_live::publish(with(server.origin(), c), GetParam().device, GetParam().sdp);
        EXPECT_EQ(failure_of(o), pelkor_live::invalid_offer);
    }
    EXPECT_TRUE(server.requests().empty());
}

// The device must be exactly "TSD-9651"; another number, a trailing space or lower case is
// refused. So is an offer whose direction is recvonly.
INSTANTIATE_TEST_SUITE_P(table, live_publish_refusal,
                         testing::Values(refused_case{"other_robot", "TSD-9652", offer},
                                         refused_case{"trailing_space", "TSD-9651 ", offer},
                                         refused_case{"lower_case", "tsd-9651", offer},
                                         refused_case{"receiving_offer", "TSD-9651",
                                                      "v=0\r\nm=video 9 X 96\r\na=recvonly\r\n"}),
                         [](const auto& info) {
                             return test_names::from_text(info.index, info.param.name);
                         });

TEST(live_commands, without_configuration_send_nothing_and_give_null) {
    // With no configuration every command gives null rather than a failure, and configured(ep)
    // reports false.
    live_test::server server(answer("201 Created", head_ok, answer_sdp));
    auto ep = with(server.origin(), config_result::none());
    EXPECT_EQ(std::get<json>(pelkor_live::publish(ep, "TSD-9651", offer)), nullptr);
    EXPECT_EQ(std::get<json>(pelkor_live::close(ep, resource)), nullptr);
    // The aggregate order is source, sequence, ageMs, voltage, current, temperature, charging, as
    // the body in posts_the_rebuilt_sample confirms. Sequence 1 keeps the sample in range, so the
    // missing configuration alone decides the result.
    pelkor_live::Telemetry t{source, 1, 0, {}, {}, {}, {}};
    EXPECT_EQ(std::get<json>(pelkor_live::telemetry(ep, t)), nullptr);
    EXPECT_FALSE(pelkor_live::configured(ep));
    EXPECT_TRUE(server.requests().empty());
}

TEST(live_commands, a_configuration_failure_is_their_answer) {
    live_test::server server(answer("201 Created", head_ok, answer_sdp));
    // The configuration's own failure text becomes each command's answer, again with no request
    // sent.
    auto ep = with(server.origin(), config_result::failure(pelkor_live::configuration_unavailable));
    EXPECT_EQ(failure_of(pelkor_live::publish(ep, "TSD-9651", offer)),
              pelkor_live::configuration_unavailable);
    EXPECT_EQ(failure_of(pelkor_live::close(ep, resource)), pelkor_live::configuration_unavailable);
    EXPECT_FALSE(pelkor_live::configured(ep));
    EXPECT_TRUE(server.requests().empty());
}

TEST(live_commands, never_send_the_token_to_an_origin_that_could_read_it) {
    // Plain http to another machine: refused before any connection.
    auto ep = configured("http://192.0.2.1:47814");
    EXPECT_EQ(failure_of(pelkor_live::publish(ep, "TSD-9651", offer)),
              pelkor_live::connection_unavailable);
    EXPECT_EQ(failure_of(pelkor_live::close(ep, resource)), pelkor_live::connection_unavailable);
}

TEST(live_close, deletes_the_resource_whatever_the_status) {
    // close gives null for success, missing and server-error statuses alike. The request is always
    // one DELETE to the resource path with credentials and no body.
    for (const char* status : {"204 No Content", "404 Not Found", "500 Internal Server Error"}) {
        live_test::server server(answer(status, "", "gone"));
        outcome o = pelkor_live::close(configured(server.origin()), resource);
        EXPECT_EQ(std::get<json>(o), nullptr) << status;
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "DELETE");
        EXPECT_EQ(requests[0].target, "/live/pelkor/whip/" + resource);
        EXPECT_EQ(requests[0].header("authorization"), basic());
        EXPECT_TRUE(requests[0].body.empty());
    }
}

// An answer whose head already decides the command ends with the head: a
// body the server declares and never sends is not waited for.
TEST(live_commands, a_decided_answer_ends_with_its_head) {
    using live_test::head_only;
    // Declares a 100-byte body that head_only never sends, so waiting for it would hang until a
    // timeout.
    const std::string held = "Content-Length: 100\r\n";
    struct decided_case {
        const char* name;
        live_test::server::script script;
        std::function<outcome(const pelkor_live::endpoint&)> call;
        std::string failure;
    };
    auto publish = [](const pelkor_live::endpoint& ep) {
        return pelkor_live::publish(ep, "TSD-9651", offer);
    };
    auto close = [](const pelkor_live::endpoint& ep) { return pelkor_live::close(ep, resource); };
    for (const auto& k : {
             decided_case{"status_200", head_only("200 OK", head_ok + held), publish,
                          std::string(pelkor_live::publisher_unavailable)},
             decided_case{"declared_length_over_65536",
                          head_only("201 Created", head_ok + "Content-Length: 70000\r\n"), publish,
                          std::string(pelkor_live::invalid_answer)},
             decided_case{"no_id", head_only("201 Created", location + held), publish,
                          std::string(pelkor_live::invalid_source)},
             decided_case{"close_with_a_body", head_only("200 OK", held), close, "value null"},
         }) {
        live_test::server server(k.script);
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(failure_of(k.call(configured(server.origin()))), k.failure) << k.name;
        // Far below the 15 s a wait for the body would take.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << k.name;
    }
}

TEST(live_close, refuses_a_resource_that_is_no_identifier_before_anything_else) {
    live_test::server server(answer("204 No Content", "", ""));
    // Both with a token and with no configuration, a traversal, an extra path segment or an empty
    // resource is refused as invalid_session, and no request is sent.
    for (config_result c : {config_result::token(token), config_result::none()}) {
        for (const char* bad : {"../../admin", "0f8e2d1c-3b4a-5968-7a6b-5c4d3e2f1a0b/x", ""}) {
            EXPECT_EQ(failure_of(pelkor_live::close(with(server.origin(), c), bad)),
                      pelkor_live::invalid_session);
        }
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(live_telemetry, posts_the_rebuilt_sample) {
    live_test::server server(answer("204 No Content", "", ""));
    // An in-range sample with one absent value; current is left out to show null in the body.
    pelkor_live::Telemetry t{source, 42, 120, 12.5, std::nullopt, -3.0, true};
    outcome o = pelkor_live::telemetry(configured(server.origin()), t);
    EXPECT_EQ(std::get<json>(o), nullptr) << failure_of(o);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/pelkor/telemetry");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].header("authorization"), basic());
    // The body keeps telemetry_body's field order; -3.0 is written with its fraction digit.
    EXPECT_EQ(requests[0].body, R"({"sourceId":")" + source +
                                    R"(","sequence":42,"ageMs":120,"voltage":12.5,)"
                                    R"("current":null,"temperature":-3.0,"charging":true})");
}

TEST(live_telemetry, takes_only_2xx_answers) {
    pelkor_live::Telemetry t{source, 1, 0, {}, {}, {}, {}};
    // Only 2xx statuses succeed. A 301 carrying a Location is not followed, since each server
    // records exactly one request.
    for (auto [status, ok] :
         {std::pair{"202 Accepted", true}, std::pair{"204 No Content", true},
          std::pair{"301 Moved Permanently", false}, std::pair{"400 Bad Request", false},
          std::pair{"500 Internal Server Error", false}}) {
        live_test::server server(answer(status, "Location: /elsewhere\r\n", "{}"));
        outcome o = pelkor_live::telemetry(configured(server.origin()), t);
        EXPECT_EQ(std::holds_alternative<json>(o), ok) << status;
        if (!ok) {
            EXPECT_EQ(failure_of(o), pelkor_live::telemetry_unavailable);
        }
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST(live_telemetry, gives_up_after_two_seconds) {
    // The script holds its answer for three seconds, unless stopped, before writing a 204.
    live_test::server server(
        [](int fd, const live_test::recorded_request&, const std::atomic<bool>& stopping) {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (!stopping && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            live_test::server::write_all(fd, "HTTP/1.1 204 No Content\r\n\r\n");
        });
    pelkor_live::Telemetry t{source, 1, 0, {}, {}, {}, {}};
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failure_of(pelkor_live::telemetry(configured(server.origin()), t)),
              pelkor_live::telemetry_unavailable);
    // Giving up must come well before the server's three-second answer, so the bound of 2.9
    // seconds leaves room above a two-second timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2900));
}

TEST(live_telemetry, an_out_of_range_sample_is_refused_before_the_configuration) {
    live_test::server server(answer("204 No Content", "", ""));
    // Sequence 0 is below the inclusive range that starts at 1, so invalid_telemetry comes before
    // the configuration or any request is consulted.
    pelkor_live::Telemetry t{source, 0, 0, {}, {}, {}, {}};
    for (config_result c : {config_result::token(token), config_result::none()}) {
        EXPECT_EQ(failure_of(pelkor_live::telemetry(with(server.origin(), c), t)),
                  pelkor_live::invalid_telemetry);
    }
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
