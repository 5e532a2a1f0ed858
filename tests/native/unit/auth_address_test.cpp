/*
 * Tests the address checks of auth_window against fixed tables. is_auth_page must accept a URL
 * only when its parsed scheme, host and port equal one configured origin and it carries no user
 * part, so look-alike hosts, escapes, other ports and malformed text are refused. origin_of parses
 * the origins those checks compare with. is_auth_callback recognises the callback by its scheme
 * alone. The cookie check accepts a domain only when it equals a non-empty listed domain or ends
 * in a dot followed by one.
 */
#include "auth_window/address.hpp"
#include "case_names.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using auth_window::origin;

// The production profile names the sign-in service on https at the default
// port; the local profile names the loopback stand-in with its port.
const origin production{"https", "signin.tormvale.example", 443};
// Plain http with an explicit port, so the local cases refuse https, the default port and other
// spellings of the host against it.
const origin local{"http", "127.0.0.1", 47811};

// Each URL carries its expected answer for both profiles; no row expects true for both, as the two
// origins differ in scheme, host and port.
struct address_case {
    const char* name;
    std::string url;
    bool production_page;
    bool local_page;
};

class sign_in_address : public testing::TestWithParam<address_case> {};

TEST_P(sign_in_address, is_a_page_of_exactly_the_configured_origin) {
    EXPECT_EQ(auth_window::is_auth_page(GetParam().url, production), GetParam().production_page);
    EXPECT_EQ(auth_window::is_auth_page(GetParam().url, local), GetParam().local_page);
}

// Cases are named by their name field; the embedded_nul row passes an explicit length so the NUL
// and the text after it stay in the URL.
INSTANTIATE_TEST_SUITE_P(
    table, sign_in_address,
    testing::Values(
        address_case{"bare", "https://signin.tormvale.example", true, false},
        address_case{"with_query",
                     "https://signin.tormvale.example/?auth_redirect=tormvale-"
                     "wendrell%3A%2F%2Fauth%3Fstate%3D01",
                     true, false},
        address_case{"path_and_fragment", "https://signin.tormvale.example/a/b?c=d#e", true, false},
        // Parsing normalises both: the default port written out and an
        // upper-case host lead to the same place.
        address_case{"explicit_default_port", "https://signin.tormvale.example:443/", true, false},
        address_case{"upper_case_host", "https://SIGNIN.Tormvale.EXAMPLE/", true, false},
        address_case{"upper_case_scheme", "HTTPS://signin.tormvale.example/", true, false},
        address_case{"http_instead_of_https", "http://signin.tormvale.example/", false, false},
        address_case{"other_port", "https://signin.tormvale.example:8443/", false, false},
        address_case{"user", "https://operator@signin.tormvale.example/", false, false},
        address_case{"user_and_password", "https://a:b@signin.tormvale.example/", false, false},
        address_case{"empty_user", "https://@signin.tormvale.example/", false, false},
        address_case{"sign_in_host_as_user", "https://signin.tormvale.example@evil.example/", false,
                     false},
        address_case{"backslash_before_at", "https://signin.tormvale.example\\@evil.example/",
                     false, false},
        address_case{"other_host", "https://evil.example/", false, false},
        address_case{"suffix_host", "https://signin.tormvale.example.evil.example/", false, false},
        address_case{"prefix_host", "https://xsignin.tormvale.example/", false, false},
        address_case{"escaped_dot_into_other_host",
                     "https://signin.tormvale.example%2eevil.example/", false, false},
        address_case{"trailing_dot", "https://signin.tormvale.example./", false, false},
        address_case{"no_authority", "https:signin.tormvale.example", false, false},
        address_case{"empty_host", "https:///signin.tormvale.example", false, false},
        address_case{"unparsable", "not a url", false, false},
        address_case{"empty", "", false, false},
        address_case{"port_out_of_range", "https://signin.tormvale.example:99999/", false, false},
        address_case{"embedded_nul", std::string("https://signin.tormvale.example\0.evil/", 38),
                     false, false},
        address_case{"callback", "tormvale-wendrell://auth?token=t&state=s", false, false},
        address_case{"script", "javascript:alert(1)", false, false},
        address_case{"local_stand_in", "http://127.0.0.1:47811/?auth_redirect=x", false, true},
        address_case{"local_other_port", "http://127.0.0.1:47810/", false, false},
        address_case{"local_default_port", "http://127.0.0.1/", false, false},
        address_case{"local_https", "https://127.0.0.1:47811/", false, false},
        // Another spelling of the loopback address is another host to a
        // byte comparison, and so refused.
        address_case{"local_short_ip", "http://127.1:47811/", false, false},
        address_case{"local_by_name", "http://localhost:47811/", false, false},
        address_case{"local_with_user", "http://x@127.0.0.1:47811/", false, false}),
    [](const testing::TestParamInfo<address_case>& info) { return std::string(info.param.name); });

// origin_of turns a URL into the scheme, host and port triple that is_auth_page compares; the
// first expectation shows that an https URL without a port gets 443 filled in.
TEST(sign_in_origin, parses_the_configured_origins) {
    EXPECT_EQ(auth_window::origin_of("https://signin.tormvale.example"), production);
    EXPECT_EQ(auth_window::origin_of("http://127.0.0.1:47811"), local);
    // A bracketed IPv6 literal comes back as the host without its brackets.
    EXPECT_EQ(auth_window::origin_of("http://[::1]:8080/"), (origin{"http", "::1", 8080}));
    // A scheme with no known default port and no port written gives -1.
    EXPECT_EQ(auth_window::origin_of("tormvale-wendrell://auth"),
              (origin{"tormvale-wendrell", "auth", -1}));
    EXPECT_EQ(auth_window::origin_of(""), std::nullopt);
    // A URL with a user part has no origin here, so a configured origin cannot carry one.
    EXPECT_EQ(auth_window::origin_of("https://u@signin.tormvale.example"), std::nullopt);
}

// url doubles as the case name through test_names::by, which keeps runs of letters and digits
// after the index: "not a url" at index 7 is named 7_not_a_url, and the empty URL at index 8 is
// just 8.
struct callback_case {
    std::string url;
    bool callback;
};

class callback_address : public testing::TestWithParam<callback_case> {};

TEST_P(callback_address, is_told_by_its_scheme_alone) {
    EXPECT_EQ(auth_window::is_auth_callback(GetParam().url), GetParam().callback);
}

// A URL that only contains the scheme later, in its path or its query, is not a callback.
INSTANTIATE_TEST_SUITE_P(
    table, callback_address,
    testing::Values(
        callback_case{"tormvale-wendrell://auth?token=t&state=s", true},
        // The page checks host, path and parameters; natively any
        // address of the scheme is a callback, and it is never loaded.
        callback_case{"tormvale-wendrell://elsewhere/x", true},
        callback_case{"tormvale-wendrell:", true},
        callback_case{"tormvale-wendrellx://auth", false},
        callback_case{"xtormvale-wendrell://auth", false},
        callback_case{"https://signin.tormvale.example/tormvale-wendrell://auth", false},
        callback_case{"https://signin.tormvale.example/?r=tormvale-wendrell://auth", false},
        callback_case{"not a url", false}, callback_case{"", false}),
    test_names::by<&callback_case::url>{});

// domain is a C string, which test_names::by can name cases by because text_of accepts const
// char*.
struct cookie_case {
    const char* domain;
    bool maker;
};

class maker_cookie : public testing::TestWithParam<cookie_case> {};

TEST_P(maker_cookie, belongs_to_a_maker_domain_or_its_subdomains) {
    const std::vector<std::string> domains = {"tormvale.example", "127.0.0.1"};
    EXPECT_EQ(auth_window::is_tormvale_cookie(GetParam().domain, domains), GetParam().maker);
}

INSTANTIATE_TEST_SUITE_P(
    table, maker_cookie,
    testing::Values(cookie_case{"tormvale.example", true}, cookie_case{".tormvale.example", true},
                    cookie_case{"..tormvale.example", true},
                    cookie_case{"signin.tormvale.example", true},
                    cookie_case{".core.tormvale.example", true},
                    cookie_case{"a.b.tormvale.example", true}, cookie_case{"127.0.0.1", true},
                    // Only a dot makes a subdomain; the same letters at the end
                    // of another name are another site.
                    cookie_case{"eviltormvale.example", false},
                    cookie_case{".eviltormvale.example", false},
                    cookie_case{"tormvale.example.evil", false},
                    // Exact bytes: cookie domains are stored lower-case, and a
                    // domain in another case is not the maker's.
                    cookie_case{"Tormvale.example", false}, cookie_case{"example", false},
                    cookie_case{"", false}, cookie_case{".", false}, cookie_case{"27.0.0.1", false},
                    cookie_case{"localhost", false}),
    test_names::by<&cookie_case::domain>{});

// An empty list has nothing to match, and an empty entry matches neither a full domain nor ".x",
// even though ".x" ends in a dot followed by the empty entry.
TEST(maker_cookie_domains, an_empty_domain_list_or_entry_matches_nothing) {
    EXPECT_FALSE(auth_window::is_tormvale_cookie("tormvale.example", {}));
    EXPECT_FALSE(auth_window::is_tormvale_cookie("tormvale.example", {""}));
    EXPECT_FALSE(auth_window::is_tormvale_cookie(".x", {""}));
}

} // namespace
