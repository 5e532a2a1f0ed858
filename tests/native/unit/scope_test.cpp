#include "case_names.hpp"
#include "plugins/http/scope.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The allowlist as the build writes it for a deployment whose services live
// on core.host, signin.host, hub.host and workshop.host.
const std::vector<std::string> sample_grants = {
    "https://core.host/*",     "https://signin.host/*", "https://hub.host/*",
    "https://workshop.host/*", "http://localhost:*/*",  "http://127.0.0.1:*/*",
};

bool allowed(const shell::url_scope& scope, const std::string& text) {
    auto url = shell::request_url::parse(text);
    return url && scope.allows(*url);
}

struct scope_case {
    const char* url;
    bool allowed;
};

class sample_scope : public testing::TestWithParam<scope_case> {};

TEST_P(sample_scope, decides) {
    shell::url_scope scope(sample_grants);
    EXPECT_EQ(allowed(scope, GetParam().url), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    grants, sample_scope,
    testing::Values(
        // Every path, query and fragment of an allowed origin passes.
        scope_case{"https://core.host/", true}, scope_case{"https://core.host", true},
        scope_case{"https://core.host/v1/health?x=1&y=%2F#top", true},
        scope_case{"https://signin.host/auth", true}, scope_case{"https://hub.host/", true},
        scope_case{"https://workshop.host/api/device/7/control-quorvane", true},
        // Scheme and host compare without case; the default port may be written.
        scope_case{"https://CORE.HOST/v1", true}, scope_case{"HTTPS://Core.Host/v1", true},
        scope_case{"https://core.host:443/v1", true},
        // The loopback entries admit plain http on any port.
        scope_case{"http://localhost:1/", true}, scope_case{"http://localhost:65535/x", true},
        scope_case{"http://127.0.0.1:47810/v1/health", true}, scope_case{"http://127.0.0.1/", true},
        scope_case{"http://LOCALHOST:8080/", true},
        // Plain http to a service host, and another port on an https entry.
        scope_case{"http://core.host/", false}, scope_case{"http://core.host:443/", false},
        scope_case{"https://core.host:8443/", false}, scope_case{"https://core.host:80/", false},
        // The loopback entries are plain http only.
        scope_case{"https://localhost/", false}, scope_case{"https://127.0.0.1:8443/", false},
        // Hosts that merely contain or resemble an allowed one.
        scope_case{"https://core.host.evil.test/", false},
        scope_case{"https://evilcore.host/", false},
        scope_case{"https://evil.test/core.host/", false},
        scope_case{"https://evil.test/?https://core.host/", false},
        scope_case{"https://evil.test#@core.host/", false},
        scope_case{"https://core.host./", false}, scope_case{"http://localhost.:8080/", false},
        // User information, which makes an allowed name read as the host.
        scope_case{"https://core.host@127.0.0.1/", false},
        scope_case{"http://core.host@127.0.0.1:8080/", false},
        scope_case{"http://user:secret@127.0.0.1:8080/", false},
        scope_case{"https://:secret@core.host/", false},
        scope_case{"https://user@core.host/", false},
        scope_case{"https://core.host\\@evil.test/", false},
        // Escaped hosts are decoded by the parser; they are refused as written.
        scope_case{"https://core%2Ehost/", false}, scope_case{"https://%63ore.host/", false},
        scope_case{"http://127.0.0.1%3A8080/", false},
        // IPv6 loopback is not listed.
        scope_case{"http://[::1]:8080/", false}, scope_case{"http://[::1]/", false},
        // Other schemes, even to allowed hosts.
        scope_case{"ftp://core.host/", false}, scope_case{"ws://localhost:8080/", false},
        scope_case{"file:///etc/passwd", false}, scope_case{"https://example.invalid/", false},
        // Texts that are no absolute URL.
        scope_case{"", false}, scope_case{"core.host/v1", false}, scope_case{"/v1/health", false},
        scope_case{"https://", false}, scope_case{"http://127.0.0.1:99999/", false},
        scope_case{"https://core.host /", false}),
    test_names::by<&scope_case::url>{});

class listed_scope : public testing::TestWithParam<scope_case> {};

TEST_P(listed_scope, decides) {
    // A local deployment names its https service with a port; an IPv6
    // loopback entry shows that brackets are matched as written.
    shell::url_scope scope({"https://127.0.0.1:47810/*", "http://[::1]:*/*"});
    EXPECT_EQ(allowed(scope, GetParam().url), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(grants, listed_scope,
                         testing::Values(scope_case{"https://127.0.0.1:47810/v1/health", true},
                                         scope_case{"https://127.0.0.1/", false},
                                         scope_case{"https://127.0.0.1:47811/", false},
                                         scope_case{"http://127.0.0.1:47810/", false},
                                         scope_case{"http://[::1]:8080/", true},
                                         scope_case{"http://[::1]/x", true},
                                         // A zone id is decoded out of the host; it only names a
                                         // local interface.
                                         scope_case{"http://[::1%25lo]:8080/", false},
                                         scope_case{"https://[::1]/", false}),
                         test_names::by<&scope_case::url>{});

TEST(url_scope, refuses_everything_when_empty) {
    shell::url_scope scope;
    EXPECT_FALSE(allowed(scope, "http://127.0.0.1:8080/"));
    EXPECT_FALSE(allowed(scope, "https://core.host/"));
}

class malformed_pattern : public testing::TestWithParam<const char*> {};

TEST_P(malformed_pattern, fails_the_whole_scope) {
    EXPECT_THROW(shell::url_pattern::parse(GetParam()), std::invalid_argument);
    std::vector<std::string> patterns = sample_grants;
    patterns.emplace_back(GetParam());
    EXPECT_THROW(shell::url_scope{patterns}, std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(patterns, malformed_pattern,
                         testing::Values("core.host/*", "https://core.host",
                                         "https://core.host/v1/*", "https://core.host/",
                                         "ftp://core.host/*", "https://core.host:abc/*",
                                         "https://core.host:0/*", "https://core.host:70000/*",
                                         "https://*.host/*", "https://[::1/*",
                                         "https://user@core.host/*", "https://:443/*",
                                         "https://core%2Ehost/*", ""),
                         test_names::by_value{});

TEST(url_pattern, reads_scheme_host_and_port) {
    auto fixed = shell::url_pattern::parse("HTTPS://Core.Host/*");
    EXPECT_EQ(fixed.scheme, "https");
    EXPECT_EQ(fixed.host, "core.host");
    EXPECT_EQ(fixed.port, 443);
    auto any = shell::url_pattern::parse("http://localhost:*/*");
    EXPECT_EQ(any.port, std::nullopt);
    auto numbered = shell::url_pattern::parse("https://127.0.0.1:47810/*");
    EXPECT_EQ(numbered.port, 47810);
    auto v6 = shell::url_pattern::parse("http://[::1]:*/*");
    EXPECT_EQ(v6.host, "[::1]");
}

// Redirects: the Location is resolved against the URL that was fetched and
// the result is checked like a first request.
struct redirect_case {
    const char* from;
    const char* location;
    const char* resolved;
    bool allowed;
};

class redirect : public testing::TestWithParam<redirect_case> {};

TEST_P(redirect, resolves_and_is_checked_again) {
    shell::url_scope scope(sample_grants);
    auto from = shell::request_url::parse(GetParam().from);
    ASSERT_TRUE(from);
    auto next = from->resolve(GetParam().location);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->text(), GetParam().resolved);
    EXPECT_EQ(scope.allows(*next), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    locations, redirect,
    testing::Values(
        redirect_case{"https://core.host/a/b", "/v1/next", "https://core.host/v1/next", true},
        redirect_case{"https://core.host/a/b", "c?x=1", "https://core.host/a/c?x=1", true},
        redirect_case{"http://127.0.0.1:8080/a", "http://localhost:9090/b",
                      "http://localhost:9090/b", true},
        redirect_case{"https://core.host/a", "//evil.test/b", "https://evil.test/b", false},
        redirect_case{"https://core.host/a", "http://core.host/a", "http://core.host/a", false},
        redirect_case{"https://core.host/a", "https://example.invalid/", "https://example.invalid/",
                      false},
        redirect_case{"https://core.host/a", "https://core%2Ehost/b", "https://core.host/b", false},
        redirect_case{"http://127.0.0.1:8080/a", "http://core.host@127.0.0.1:8080/b",
                      "http://core.host@127.0.0.1:8080/b", false},
        // A path with escapes on an allowed host is no escaped host.
        redirect_case{"https://core.host/a", "/b%2Fc%25", "https://core.host/b%2Fc%25", true}),
    test_names::by<&redirect_case::location>{});

TEST(request_url, refuses_references_it_cannot_parse) {
    auto from = shell::request_url::parse("https://core.host/a");
    ASSERT_TRUE(from);
    EXPECT_FALSE(from->resolve("http://127.0.0.1:99999/"));
    EXPECT_FALSE(from->resolve(std::string("/a\0b", 4)));
    EXPECT_FALSE(shell::request_url::parse(std::string("https://core.host/\0", 19)));
}

struct origin_case {
    const char* a;
    const char* b;
    bool same;
};

class origin : public testing::TestWithParam<origin_case> {};

TEST_P(origin, compares_scheme_host_and_port) {
    auto a = shell::request_url::parse(GetParam().a);
    auto b = shell::request_url::parse(GetParam().b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->origin() == b->origin(), GetParam().same) << a->origin() << " " << b->origin();
}

INSTANTIATE_TEST_SUITE_P(
    pairs, origin,
    testing::Values(origin_case{"https://Core.Host/a", "https://core.host:443/b?c", true},
                    origin_case{"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/z", true},
                    origin_case{"http://127.0.0.1:8080/", "http://127.0.0.1:8081/", false},
                    origin_case{"http://127.0.0.1:8080/", "http://localhost:8080/", false},
                    origin_case{"http://core.host/", "https://core.host/", false}),
    test_names::by<&origin_case::a>{});

TEST(request_url, copies_are_independent) {
    auto a = shell::request_url::parse("https://core.host/a");
    ASSERT_TRUE(a);
    shell::request_url b = *a;
    auto c = b.resolve("https://hub.host/");
    ASSERT_TRUE(c);
    b = *c;
    EXPECT_EQ(a->text(), "https://core.host/a");
    EXPECT_EQ(b.text(), "https://hub.host/");
}

TEST(url_scope, checks_from_worker_threads) {
    // The fetch plug-in checks redirects on its transfer threads while the
    // main thread checks new requests against the same scope.
    const shell::url_scope scope(sample_grants);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&scope, &wrong] {
            for (int i = 0; i < 200; ++i) {
                if (!allowed(scope, "https://core.host/v1") ||
                    allowed(scope, "https://core.host@127.0.0.1/")) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(scope_refusal, names_the_url) {
    EXPECT_EQ(shell::scope_refusal("https://example.invalid/"),
              "url not allowed on the configured scope: https://example.invalid/");
}

} // namespace
