/*
 * Checks that shell::load_error_page writes the reason as escaped HTML text on a light-on-dark
 * page.
 */
#include "shell/error_page.hpp"

#include <gtest/gtest.h>

namespace {

TEST(load_error_page, shows_the_reason_as_text_never_as_markup) {
    std::string page = shell::load_error_page("Could not resolve <b>\"host\"</b> & 'co'");
    // Each of <, >, ", & and ' must appear as its entity, so the reason cannot open a tag or an
    // attribute.
    EXPECT_NE(page.find("Could not resolve &lt;b&gt;&quot;host&quot;&lt;/b&gt; &amp; &#39;co&#39;"),
              std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
}

TEST(load_error_page, is_light_on_the_windows_dark_background) {
    std::string page = shell::load_error_page("");
    EXPECT_NE(page.find("background:#040908"), std::string::npos);
    EXPECT_NE(page.find("color:#dfe4e1"), std::string::npos);
}

} // namespace
