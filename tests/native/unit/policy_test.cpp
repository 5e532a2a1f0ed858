/*
 * Tests the Content-Security-Policy text the shell builds from a deployment profile of service
 * addresses. A helper splits the policy into a directive-to-sources map, and each test compares
 * single directives. connect-src and img-src must list only the profile's plain origins, and
 * values that are not plain origins are dropped. The worker's policy may differ from the page's
 * only in script-src, and a further check decides which asset paths count as the recognition
 * worker.
 */
#include "shell/policy.hpp"

#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>

namespace {

using nlohmann::json;

// The policy as directive -> sources.
std::map<std::string, std::string> directives(const std::string& policy) {
    // Parts are split on ';', leading spaces are trimmed and blank parts skipped; the first word
    // is the directive and the rest, or an empty string, its sources. A repeated directive keeps
    // its last sources.
    std::map<std::string, std::string> out;
    std::stringstream in(policy);
    std::string part;
    while (std::getline(in, part, ';')) {
        auto start = part.find_first_not_of(' ');
        if (start == std::string::npos) {
            continue;
        }
        part = part.substr(start);
        auto space = part.find(' ');
        out[part.substr(0, space)] = space == std::string::npos ? "" : part.substr(space + 1);
    }
    return out;
}

TEST(content_security_policy, allows_only_own_scripts_and_the_deployments_services) {
    // Each http origin appears in connect-src twice, as given and with the ws scheme. The expected
    // order core, signIn, hub, workshop, live, release is not the alphabetical order
    // nlohmann::json keeps its keys in, so the policy follows its own key order.
    json local = {{"core", "http://127.0.0.1:47810"}, {"signIn", "http://127.0.0.1:47811"},
                  {"hub", "http://127.0.0.1:47812"},  {"workshop", "http://127.0.0.1:47813"},
                  {"live", "http://127.0.0.1:47814"}, {"release", "http://127.0.0.1:47815"},
                  {"imageStorage", "127.0.0.1"},      {"updaterPubkey", ""}};
    auto d = directives(shell::content_security_policy(local));
    EXPECT_EQ(d["default-src"], "'self'");
    EXPECT_EQ(d["script-src"], "'self' 'wasm-unsafe-eval'");
    EXPECT_EQ(d["object-src"], "'none'");
    EXPECT_EQ(d["connect-src"],
              "'self' http://127.0.0.1:47810 ws://127.0.0.1:47810 http://127.0.0.1:47811 "
              "ws://127.0.0.1:47811 http://127.0.0.1:47812 ws://127.0.0.1:47812 "
              "http://127.0.0.1:47813 ws://127.0.0.1:47813 http://127.0.0.1:47814 "
              "ws://127.0.0.1:47814 http://127.0.0.1:47815 ws://127.0.0.1:47815");

    // Keys absent from the profile add nothing; https becomes wss, and the image host yields both
    // itself and any subdomain over https.
    json production = {{"hub", "https://hub.tormvale.example"},
                       {"imageStorage", "storage.tormvale.example"}};
    d = directives(shell::content_security_policy(production));
    EXPECT_EQ(d["connect-src"], "'self' https://hub.tormvale.example wss://hub.tormvale.example");
    EXPECT_EQ(d["img-src"], "'self' data: blob: https://storage.tormvale.example "
                            "https://*.storage.tormvale.example");
}

TEST(content_security_policy, leaves_out_values_that_are_no_plain_origin) {
    // A profile value is spliced into a header; one that carries a path, a
    // separator or another directive must not widen the policy.
    for (const json& hub :
         {json("https://a.example; script-src *"), json("https://a.example/x"),
          json("javascript:alert(1)"), json("https://"), json(7), json(nullptr)}) {
        // imageStorage also carries a separator and another directive, so img-src as well as
        // connect-src must fall back to its fixed sources alone.
        json profile = {{"hub", hub}, {"imageStorage", "x.example; script-src *"}};
        std::string policy = shell::content_security_policy(profile);
        auto d = directives(policy);
        EXPECT_EQ(d["connect-src"], "'self'") << hub.dump();
        EXPECT_EQ(d["img-src"], "'self' data: blob:") << hub.dump();
        // Because the parser keeps the last repeat, this also shows no injected script-src reached
        // the policy and overrode the real one.
        EXPECT_EQ(d["script-src"], "'self' 'wasm-unsafe-eval'") << hub.dump();
    }
}

TEST(content_security_policy, lets_only_the_recognition_worker_build_functions_from_text) {
    json profile = {{"core", "https://core.tormvale.example"}};
    auto page = directives(shell::content_security_policy(profile));
    auto worker = directives(shell::worker_content_security_policy(profile));
    EXPECT_EQ(worker["script-src"], "'self' 'wasm-unsafe-eval' 'unsafe-eval'");
    // With script-src removed from both maps, equality shows that every other directive matches
    // exactly.
    page.erase("script-src");
    worker.erase("script-src");
    EXPECT_EQ(page, worker);

    EXPECT_TRUE(shell::is_recognition_worker("/assets/vision.worker-Ab12_c.js"));
    for (const char* key :
         {"/assets/index-Ab12.js", "/assets/vision.worker-.js", "/assets/vision.worker-a/b.js",
          "/vision.worker-a.js", "/assets/vision.worker-a.js.map", ""}) {
        EXPECT_FALSE(shell::is_recognition_worker(key)) << key;
    }
}

} // namespace
