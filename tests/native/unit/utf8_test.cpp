#include "case_names.hpp"
#include "shell/utf8.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

const std::string r = "\xEF\xBF\xBD";

struct utf8_case {
    const char* name;
    std::string bytes;
    std::string decoded;
};

class utf8_text : public testing::TestWithParam<utf8_case> {};

// Well-formed text is kept as it is and reads as UTF-8; anything else reads
// as not UTF-8 and decodes with one U+FFFD for each maximal ill-formed
// subpart, as a browser decodes it.
TEST_P(utf8_text, reads_and_decodes_like_a_browser) {
    const utf8_case& c = GetParam();
    EXPECT_EQ(shell::to_valid_utf8(c.bytes), c.decoded);
    EXPECT_EQ(shell::is_utf8(c.bytes), c.bytes == c.decoded);
}

INSTANTIATE_TEST_SUITE_P(
    cases, utf8_text,
    testing::Values(utf8_case{"empty", "", ""},
                    utf8_case{"ascii_with_nul", std::string("a\0b", 3), std::string("a\0b", 3)},
                    utf8_case{"two_three_and_four_bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                              "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                    utf8_case{"highest_point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
                    utf8_case{"lone_continuations", "\x80\xBF", r + r},
                    utf8_case{"bytes_never_in_utf8", "\xC0\xC1\xF5\xFF", r + r + r + r},
                    utf8_case{"overlong_two_bytes", "\xC0\xAF", r + r},
                    // The second byte rules out what the lead alone cannot.
                    utf8_case{"overlong_three_bytes", "\xE0\x80\xAF", r + r + r},
                    utf8_case{"surrogate", "\xED\xA0\x80", r + r + r},
                    utf8_case{"past_the_highest_point", "\xF4\x90\x80\x80", r + r + r + r},
                    // A cut sequence is one subpart; the byte that broke it starts anew.
                    utf8_case{"cut_at_the_end", "a\xF0\x9F\x98", "a" + r},
                    utf8_case{"broken_by_ascii", "\xE2\x82x", r + "x"},
                    utf8_case{"broken_by_a_lead", "\xE2\xC3\xA9", r + "\xC3\xA9"}),
    test_names::by<&utf8_case::name>{});

} // namespace
