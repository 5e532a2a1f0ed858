#include "asset_table_fixture.hpp"
#include "case_names.hpp"
#include "shell/serve.hpp"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <thread>

namespace {

using namespace std::string_literals;

struct path_case {
    const char* uri;
    std::string expected;
};

class request_path : public testing::TestWithParam<path_case> {};

TEST_P(request_path, resolves) {
    EXPECT_EQ(shell::resolve_request_path(GetParam().uri), GetParam().expected);
}

const std::string replacement = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    uris, request_path,
    testing::Values(
        // The root and the empty path both name the entry page.
        path_case{"quorvane://localhost/", "index.html"},
        path_case{"quorvane://localhost", "index.html"}, path_case{"", "index.html"},
        path_case{"/", "index.html"}, path_case{"quorvane://localhost/?tab=1", "index.html"},
        path_case{"quorvane://localhost/assets/app.js", "assets/app.js"},
        path_case{"/assets/app.js", "assets/app.js"},
        // Query and fragment play no part, whichever comes first.
        path_case{"quorvane://localhost/index.html?x=1#top", "index.html"},
        path_case{"quorvane://localhost/index.html#top?x=1", "index.html"},
        path_case{"quorvane://localhost?x=/assets/app.js", "index.html"},
        // Exactly one trailing and one leading "/" go.
        path_case{"quorvane://localhost/assets/", "assets"},
        path_case{"quorvane://localhost/assets//", "assets/"},
        path_case{"quorvane://localhost//assets", "/assets"},
        // Percent escapes decode after the trailing "/" is removed.
        path_case{"quorvane://localhost/index%2Ehtml", "index.html"},
        path_case{"quorvane://localhost/index%2ehtml", "index.html"},
        path_case{"quorvane://localhost/assets%2F", "assets/"},
        path_case{"quorvane://localhost/%2F", "/"},
        path_case{"quorvane://localhost/a%20b%3Fc", "a b?c"},
        // A "%" without two hex digits is kept as it is.
        path_case{"quorvane://localhost/100%", "100%"},
        path_case{"quorvane://localhost/a%2", "a%2"},
        path_case{"quorvane://localhost/a%zz", "a%zz"},
        path_case{"quorvane://localhost/a%%41", "a%A"},
        // Valid UTF-8, escaped or not, passes through unchanged.
        path_case{"quorvane://localhost/caf%C3%A9", "caf\xC3\xA9"},
        path_case{"quorvane://localhost/caf\xC3\xA9", "caf\xC3\xA9"},
        path_case{"quorvane://localhost/%F0%9F%A4%96", "\xF0\x9F\xA4\x96"},
        // Every maximal ill-formed sequence becomes one U+FFFD.
        path_case{"quorvane://localhost/%FF", replacement},
        path_case{"quorvane://localhost/a%C3", "a" + replacement},
        path_case{"quorvane://localhost/%C3(", replacement + "("},
        path_case{"quorvane://localhost/%E2%82x", replacement + "x"},
        path_case{"quorvane://localhost/%C0%AF", replacement + replacement},
        path_case{"quorvane://localhost/%E0%80%AF", replacement + replacement + replacement},
        path_case{"quorvane://localhost/%F0%80%80%AF",
                  replacement + replacement + replacement + replacement},
        path_case{"quorvane://localhost/%ED%A0%80", replacement + replacement + replacement},
        path_case{"quorvane://localhost/%F4%90%80%80",
                  replacement + replacement + replacement + replacement},
        path_case{"quorvane://localhost/%80%80", replacement + replacement},
        // Decoded NUL bytes stay; they simply name no file.
        path_case{"quorvane://localhost/a%00b", "a\0b"s}),
    test_names::by<&path_case::uri>{});

const std::string entry_page =
    "<!doctype html>\n<html lang=\"en\"><body><div id=\"root\"></div></body></html>";

class served : public testing::Test {
  protected:
    served() {
        add("/index.html", entry_page);
        add("/assets/index-BdP4VyEl.js", "import{a as r}from\"./event-Dv7jB761.js\";r();");
        // Looks like an XML document, which sniffing would call text/xml.
        add("/assets/logo.svg",
            "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>");
        add("/about.html", "<!DOCTYPE html><p>about</p>");
        add("/docs/index.html", "<html><p>docs</p></html>");
        add("/data.json", "{\"a\":1}");
        store("/fonts/DepartureMono-1.500/DepartureMono-Regular.woff2",
              "wOF2\0\1\0\0\0\0\x12\x34"s);
        store("/assets/sound/click.wav", "RIFF\x24\0\0\0WAVEfmt \x10\0\0\0"s);
        m_builder.add("/assets/broken.js", "\xFF\xFF definitely not brotli", 64, true);
    }

    void add(const std::string& key, const std::string& raw) {
        m_raw[key] = raw;
        m_builder.compressed(key, raw);
    }

    void store(const std::string& key, const std::string& raw) {
        m_raw[key] = raw;
        m_builder.stored(key, raw);
    }

    test_assets::table_builder m_builder;
    std::map<std::string, std::string> m_raw;
};

struct serve_case {
    const char* uri;
    const char* key;
    const char* content_type;
};

class served_request : public served, public testing::WithParamInterface<serve_case> {};

TEST_P(served_request, answers_from_the_table) {
    const serve_case& c = GetParam();
    shell::asset_table table = m_builder.table();
    shell::served_asset answer = shell::serve_request(table, c.uri);
    EXPECT_EQ(answer.key, c.key);
    EXPECT_EQ(answer.content_type, c.content_type);
    EXPECT_EQ(answer.bytes(), m_raw[c.key]);
}

INSTANTIATE_TEST_SUITE_P(
    requests, served_request,
    testing::Values(
        serve_case{"quorvane://localhost/", "/index.html", "text/html"},
        serve_case{"quorvane://localhost", "/index.html", "text/html"},
        serve_case{"quorvane://localhost/index.html", "/index.html", "text/html"},
        serve_case{"quorvane://localhost/assets/index-BdP4VyEl.js", "/assets/index-BdP4VyEl.js",
                   "text/javascript"},
        serve_case{"quorvane://localhost/assets/index-BdP4VyEl.js?v=2", "/assets/index-BdP4VyEl.js",
                   "text/javascript"},
        serve_case{"quorvane://localhost/assets/logo.svg", "/assets/logo.svg", "image/svg+xml"},
        serve_case{"quorvane://localhost/assets/logo%2esvg", "/assets/logo.svg", "image/svg+xml"},
        serve_case{"quorvane://localhost/fonts/DepartureMono-1.500/DepartureMono-Regular.woff2",
                   "/fonts/DepartureMono-1.500/DepartureMono-Regular.woff2", "font/woff2"},
        serve_case{"quorvane://localhost/assets/sound/click.wav", "/assets/sound/click.wav",
                   "audio/wav"},
        serve_case{"quorvane://localhost/data.json", "/data.json", "application/json"},
        // Missing files, with or without an extension, answer the entry page,
        // which is recognised as HTML before the extension is consulted.
        serve_case{"quorvane://localhost/assets/missing-Abc123.js", "/index.html", "text/html"},
        serve_case{"quorvane://localhost/assets/missing.png", "/index.html", "text/html"},
        serve_case{"quorvane://localhost/settings/account", "/index.html", "text/html"},
        serve_case{"quorvane://localhost/assets/", "/index.html", "text/html"},
        serve_case{"quorvane://localhost/a%zz", "/index.html", "text/html"},
        // A requested ".svg" is never sniffed, even when the entry page answers.
        serve_case{"quorvane://localhost/assets/missing.svg", "/index.html", "image/svg+xml"},
        // The ".html" and "/index.html" fallbacks.
        serve_case{"quorvane://localhost/about", "/about.html", "text/html"},
        serve_case{"quorvane://localhost/docs", "/docs/index.html", "text/html"},
        serve_case{"quorvane://localhost/docs/", "/docs/index.html", "text/html"},
        serve_case{"quorvane://localhost/index%2Ehtml", "/index.html", "text/html"},
        serve_case{"quorvane://localhost/index.html?x=1#top", "/index.html", "text/html"},
        serve_case{"quorvane://localhost/index.html#top", "/index.html", "text/html"},
        // A body that does not decode is passed over like a missing file.
        serve_case{"quorvane://localhost/assets/broken.js", "/index.html", "text/html"}),
    test_names::by<&serve_case::uri>{});

// Each candidate is tried only when every earlier one is missing.
struct fallback_case {
    std::vector<std::string> keys;
    const char* expected;
};

class fallback_order : public testing::TestWithParam<fallback_case> {};

TEST_P(fallback_order, first_present_candidate_wins) {
    test_assets::table_builder builder;
    for (const std::string& key : GetParam().keys) {
        builder.compressed(key, "<html>" + key);
    }
    shell::asset_table table = builder.table();
    shell::served_asset answer = shell::serve_request(table, "quorvane://localhost/assets/");
    EXPECT_EQ(answer.key, GetParam().expected);
    EXPECT_EQ(answer.bytes(), "<html>"s + GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    candidates, fallback_order,
    testing::Values(
        fallback_case{{"/assets", "/assets.html", "/assets/index.html", "/index.html"}, "/assets"},
        fallback_case{{"/assets.html", "/assets/index.html", "/index.html"}, "/assets.html"},
        fallback_case{{"/assets/index.html", "/index.html"}, "/assets/index.html"},
        fallback_case{{"/index.html"}, "/index.html"}),
    test_names::by<&fallback_case::expected>{});

struct no_entry_page_case {
    const char* name;
    void (*fill)(test_assets::table_builder&);
};

class without_entry_page : public testing::TestWithParam<no_entry_page_case> {};

TEST_P(without_entry_page, answers_an_empty_page) {
    test_assets::table_builder builder;
    GetParam().fill(builder);
    shell::asset_table table = builder.table();
    for (const char* uri : {"quorvane://localhost/", "quorvane://localhost/assets/missing.js"}) {
        shell::served_asset answer = shell::serve_request(table, uri);
        EXPECT_EQ(answer.bytes(), "") << uri;
        EXPECT_EQ(answer.content_type, "text/html") << uri;
        EXPECT_EQ(answer.key, "") << uri;
    }
}

INSTANTIATE_TEST_SUITE_P(
    tables, without_entry_page,
    testing::Values(no_entry_page_case{"empty", [](test_assets::table_builder&) {}},
                    no_entry_page_case{
                        "only_other_files",
                        [](test_assets::table_builder& b) { b.compressed("/a.js", "a"); }},
                    no_entry_page_case{"corrupt_entry_page",
                                       [](test_assets::table_builder& b) {
                                           b.add("/index.html", "not brotli", 100, true);
                                       }}),
    [](const testing::TestParamInfo<no_entry_page_case>& info) { return info.param.name; });

// A file stored as-is (OpenCV's compressed WebAssembly module is one of
// several megabytes) is answered from the table's storage, not from a copy
// made for each request; a compressed one is decoded for its answer.
TEST_F(served, answers_a_file_stored_as_is_without_a_copy) {
    shell::asset_table table = m_builder.table();
    shell::served_asset as_is =
        shell::serve_request(table, "quorvane://localhost/assets/sound/click.wav");
    ASSERT_TRUE(as_is.stored.has_value());
    EXPECT_EQ(as_is.stored->data(), table.stored("/assets/sound/click.wav")->data());
    EXPECT_TRUE(as_is.body.empty());
    EXPECT_EQ(as_is.bytes(), m_raw["/assets/sound/click.wav"]);

    shell::served_asset decoded = shell::serve_request(table, "quorvane://localhost/data.json");
    EXPECT_FALSE(decoded.stored.has_value());
    EXPECT_EQ(decoded.body, m_raw["/data.json"]);
    EXPECT_EQ(decoded.bytes(), m_raw["/data.json"]);
}

TEST_F(served, serves_from_a_worker_thread) {
    shell::asset_table table = m_builder.table();
    shell::served_asset answer;
    std::jthread([&] {
        answer = shell::serve_request(table, "quorvane://localhost/assets/index-BdP4VyEl.js");
    }).join();
    EXPECT_EQ(answer.key, "/assets/index-BdP4VyEl.js");
    EXPECT_EQ(answer.content_type, "text/javascript");
    EXPECT_EQ(answer.bytes(), m_raw["/assets/index-BdP4VyEl.js"]);
}

} // namespace
