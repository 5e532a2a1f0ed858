// The generated context as this build made it: the page and the shell agree
// on the deployment, and the grants read as the program relies on.

#include "generated_context/context.hpp"
#include "plugins/http/scope.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

// Builds the context once, on first use, and hands every test the same instance, so the generator
// runs once per test run.
const shell::context& built() {
    static const shell::context ctx = generated::build_context();
    return ctx;
}

TEST(generated_context, the_page_was_built_for_the_shells_deployment) {
    auto text = built().assets.get("/deployment.json");
    ASSERT_TRUE(text.has_value()) << "the page carries no record of its deployment";
    auto page = nlohmann::json::parse(*text);
    const auto& shell = built().config.deployment;
    ASSERT_TRUE(page.is_object());
    // Each key must exist in the page's record before it is compared, so a missing key fails with
    // that key's name rather than as a mismatch.
    for (const char* key : {"core", "signIn", "hub", "workshop", "live", "release", "imageStorage",
                            "updaterPubkey"}) {
        ASSERT_TRUE(page.contains(key)) << key;
        // value() gives null for a key the shell's deployment lacks, so such a key matches only
        // when the page also holds null.
        EXPECT_EQ(page[key], shell.value(key, nlohmann::json())) << key;
    }
}

TEST(generated_context, plain_http_on_loopback_passes_by_every_name) {
    shell::url_scope scope(built().grants.http_scope());
    struct row {
        const char* url;
        bool allowed;
    };
    for (const row& r :
         {row{"http://localhost:47810/v1/health", true}, row{"http://127.0.0.1:1/", true},
          row{"http://[::1]:47810/v1/health", true}, row{"http://[::1]/", true},
          row{"http://[::2]:47810/", false}, row{"http://[::ffff:7f00:1]:47810/", false},
          row{"http://127.0.0.2:47810/", false}}) {
        auto url = shell::request_url::parse(r.url);
        ASSERT_TRUE(url.has_value()) << r.url;
        EXPECT_EQ(scope.allows(*url), r.allowed) << r.url;
    }
}

} // namespace
