/*
 * Checks that shell::deep_link_from_args returns a link only when argv is the program path
 * followed by exactly one URL of a listed scheme. It also checks that shell::url_scheme extracts a
 * scheme and lowercases it only when the scheme is well formed. Each table row pairs an argv with
 * the link expected back, or with std::nullopt when the arguments must be ignored.
 */
#include "case_names.hpp"
#include "plugins/deep_link/deep_link_args.hpp"

#include <gtest/gtest.h>

namespace {

struct args_case {
    std::vector<std::string> argv;
    std::optional<std::string> link;
};

class deep_link_rule : public testing::TestWithParam<args_case> {};

TEST_P(deep_link_rule, takes_only_one_url_of_the_scheme) {
    const std::vector<std::string> schemes = {"tormvale-wendrell"};
    // The second argument is the list of accepted schemes, so the https URL in the table yields
    // std::nullopt.
    EXPECT_EQ(shell::deep_link_from_args(GetParam().argv, schemes), GetParam().link);
}

const std::string callback = "tormvale-wendrell://auth?token=abc&state=01ff";

// Refused below: a trailing extra argument, a flag before the URL, a scheme that only starts with
// the listed one, a scheme with nothing after its colon, a URL holding a newline, and a path that
// merely contains the scheme.
INSTANTIATE_TEST_SUITE_P(
    table, deep_link_rule,
    testing::Values(
        args_case{{"/usr/bin/quorvane", callback}, callback},
        // Schemes compare without case, as URL schemes do.
        args_case{{"/usr/bin/quorvane", "TORMVALE-WENDRELL://auth"}, "TORMVALE-WENDRELL://auth"},
        args_case{{"/usr/bin/quorvane"}, std::nullopt}, args_case{{}, std::nullopt},
        args_case{{"/usr/bin/quorvane", callback, "extra"}, std::nullopt},
        args_case{{"/usr/bin/quorvane", "--verbose", callback}, std::nullopt},
        args_case{{"/usr/bin/quorvane", "https://example.com/"}, std::nullopt},
        args_case{{"/usr/bin/quorvane", "tormvale-wendrellx://auth"}, std::nullopt},
        args_case{{"/usr/bin/quorvane", "tormvale-wendrell:"}, std::nullopt},
        args_case{{"/usr/bin/quorvane", "not a url"}, std::nullopt},
        args_case{{"/usr/bin/quorvane", "tormvale-wendrell://auth\nx"}, std::nullopt},
        args_case{{"/usr/bin/quorvane", "/home/op/tormvale-wendrell://auth"}, std::nullopt}),
    test_names::by<&args_case::argv>{});

// A scheme must start with a letter, may then hold letters, digits, '+', '-' and '.', must end at
// a colon, and comes back lowercased; an empty scheme or a missing colon gives std::nullopt.
TEST(url_scheme, reads_valid_schemes_only) {
    EXPECT_EQ(shell::url_scheme("HTTPS://x"), "https");
    EXPECT_EQ(shell::url_scheme("a+b-c.d:x"), "a+b-c.d");
    EXPECT_EQ(shell::url_scheme("1http://x"), std::nullopt);
    EXPECT_EQ(shell::url_scheme(":x"), std::nullopt);
    EXPECT_EQ(shell::url_scheme("no-colon"), std::nullopt);
}

} // namespace
