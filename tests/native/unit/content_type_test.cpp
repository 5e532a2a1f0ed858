/*
 * Tests shell::content_type_for, which picks a media type from a body's leading bytes and its
 * path. A single test checks one case, and five tables instantiate it. The first holds known
 * signatures, which win over any extension. The second holds HTML recognised by its opening tag.
 * The third holds text that only begins like a signature and so falls back. The fourth holds the
 * extension alone when no bytes are recognised, with the entry page's type for an unknown or
 * missing extension. The fifth holds ".svg", whose bytes are never sniffed. Every table names its
 * cases by path through test_names::by.
 */
#include "case_names.hpp"
#include "shell/content_type.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace std::string_literals;

// bytes is a std::string so that bodies built with the s suffix keep their NUL bytes, where a
// const char* would end at the first one; on failure PrintTo shows the path and at most the first
// 16 bytes.
struct type_case {
    std::string bytes;
    // path also names the case, and the index in front keeps equal paths apart: the two
    // "assets/sound/phone.mp3" rows of the signature table become 13_assets_sound_phone_mp3 and
    // 14_assets_sound_phone_mp3.
    const char* path;
    // The one media type expected for the pair, including the fallbacks text/plain,
    // application/octet-stream and the entry page's text/html.
    const char* expected;
};

// GoogleTest finds the printer for failure messages by this exact name.
void PrintTo(const type_case& c, std::ostream* out) { // NOLINT(readability-identifier-naming)
    *out << c.path << " <- " << testing::PrintToString(c.bytes.substr(0, 16));
}

// A parameterised fixture with no state; each INSTANTIATE_TEST_SUITE_P below adds its table under
// its own prefix, such as signatures/ or svg/.
class content_type : public testing::TestWithParam<type_case> {};

// The whole test is this one comparison. The tables also fix smaller rules. An empty body on
// "a.js" expects text/javascript, so an empty body goes by its extension. "a.JS" and "a.v2/file"
// expect the entry page's type, as an unknown extension would. "assets/logo.svgz" with an XML body
// expects text/xml, so only the exact ".svg" skips sniffing.
TEST_P(content_type, is_determined) {
    EXPECT_EQ(shell::content_type_for(GetParam().bytes, GetParam().path), GetParam().expected);
}

// A font table directory with one table: the search range is 16.
const std::string one_table_directory = "\0\1\0\x10\0\0\0\0"s;

// Signatures win over the extension, so the paths here carry one that would
// answer something else.
INSTANTIATE_TEST_SUITE_P(
    signatures, content_type,
    testing::Values(
        type_case{"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "assets/hero.js", "image/png"},
        type_case{"\xFF\xD8\xFF\xE0\0\x10JFIF"s, "assets/hero.txt", "image/jpeg"},
        type_case{"GIF89a\1\0\1\0"s, "a.css", "image/gif"},
        type_case{"GIF87a\1\0\1\0"s, "a.css", "image/gif"},
        type_case{"RIFF\x10\0\0\0WEBPVP8 "s, "assets/parts/BODY/x.jpg", "image/webp"},
        type_case{"\0\0\1\0\1\0\x10\x10"s, "favicon.bin", "image/vnd.microsoft.icon"},
        type_case{"BM\x46\0\0\0\0\0\0\0\x36\0\0\0"s, "a.txt", "image/bmp"},
        type_case{"wOFF\0\1\0\0"s, "fonts/x.woff", "font/woff"},
        type_case{"wOF2\0\1\0\0"s, "fonts/x.woff2", "font/woff2"},
        type_case{"\0\1\0\0"s + one_table_directory, "fonts/Cinzel-Regular.ttf", "font/ttf"},
        type_case{"true"s + one_table_directory, "fonts/x.txt", "font/ttf"},
        type_case{"OTTO"s + one_table_directory, "fonts/DepartureMono-Regular.otf", "font/otf"},
        type_case{"RIFF\x24\0\0\0WAVEfmt "s, "assets/sound/click.wav", "audio/wav"},
        type_case{"ID3\4\0\0\0\0\0\0"s, "assets/sound/phone.mp3", "audio/mpeg"},
        type_case{"\xFF\xFB\x90\x64\0\0"s, "assets/sound/phone.mp3", "audio/mpeg"},
        type_case{"\xFF\xF3\x48\xC4\0\0"s, "a.mp3", "audio/mpeg"},
        type_case{"OggS\0\2"s, "a.txt", "audio/ogg"},
        type_case{"fLaC\0\0\0\x22"s, "a.txt", "audio/flac"},
        type_case{"\0\0\0\x18"
                  "ftypmp42"s,
                  "a.txt", "video/mp4"},
        type_case{"\x1A\x45\xDF\xA3\x9F"s, "a.txt", "video/webm"},
        type_case{"%PDF-1.7\n"s, "a.txt", "application/pdf"},
        type_case{"PK\3\4\x14\0"s, "a.txt", "application/zip"},
        type_case{"\x1F\x8B\x08\0"s, "a.txt", "application/gzip"},
        type_case{"\0asm\1\0\0\0"s, "a.txt", "application/wasm"},
        type_case{"<?xml version=\"1.0\"?><a/>", "a.txt", "text/xml"}),
    test_names::by<&type_case::path>{});

// HTML is recognised by its opening tag after any leading whitespace, in any
// case, when a space or ">" ends the tag.
INSTANTIATE_TEST_SUITE_P(
    html, content_type,
    testing::Values(
        type_case{"<!doctype html>\n<html>", "assets/missing.js", "text/html"},
        type_case{"<!DOCTYPE HTML>", "a.txt", "text/html"},
        type_case{" \t\r\n\f<HtMl lang=\"en\">", "a.css", "text/html"},
        type_case{"<head>", "a.json", "text/html"}, type_case{"<script>", "a.json", "text/html"},
        type_case{"<body>", "a.json", "text/html"}, type_case{"<p>text", "a.json", "text/html"},
        type_case{"<!-- comment -->", "a.json", "text/html"},
        type_case{"<!-->", "a.json", "text/html"},
        // Without the terminating byte the tag is something else.
        type_case{"<htmlx>", "a.js", "text/javascript"},
        type_case{"<html\n>", "a.js", "text/javascript"},
        type_case{"<!--x-->", "a.js", "text/javascript"},
        type_case{"<a", "a.js", "text/javascript"}, type_case{"<abbr>", "a.js", "text/javascript"},
        type_case{"x<html>", "a.js", "text/javascript"}),
    test_names::by<&type_case::path>{});

// Text that merely begins like a binary signature stays text.
INSTANTIATE_TEST_SUITE_P(
    near_misses, content_type,
    testing::Values(type_case{"true", "settings.json", "application/json"},
                    type_case{"true\n", "settings.json", "application/json"},
                    type_case{"trueish values are not fonts", "a.txt", "text/plain"},
                    type_case{"OTTO von Bismarck was here", "a.txt", "text/plain"},
                    type_case{"BMW and other cars of the year", "a.txt", "text/plain"},
                    // AAC streams share the MPEG sync bits but are not MP3.
                    type_case{"\xFF\xF1\x50\x80\0\0"s, "a.bin", "application/octet-stream"},
                    type_case{"RIFF\x24\0\0\0AVI LIST"s, "a.bin", "application/octet-stream"},
                    type_case{"\x89PNG", "a.txt", "text/plain"},
                    type_case{"", "a.js", "text/javascript"}),
    test_names::by<&type_case::path>{});

// The extension decides when nothing is recognised.
INSTANTIATE_TEST_SUITE_P(
    extensions, content_type,
    testing::Values(type_case{"body{}", "assets/index-BoT6IOKl.css", "text/css"},
                    type_case{"a{}", "a.less", "text/css"}, type_case{"a{}", "a.sass", "text/css"},
                    type_case{"a{}", "a.styl", "text/css"},
                    type_case{"a,b\n1,2", "a.csv", "text/csv"},
                    type_case{"hello", "a.html", "text/html"},
                    type_case{"not an icon", "favicon.ico", "image/vnd.microsoft.icon"},
                    type_case{"export default 1;", "assets/index-BdP4VyEl.js", "text/javascript"},
                    type_case{"export default 1;", "a.mjs", "text/javascript"},
                    type_case{"{\"a\":1}", "a.json", "application/json"},
                    type_case{"{}", "a.jsonld", "application/ld+json"},
                    type_case{"not a movie", "a.mp4", "video/mp4"},
                    type_case{"{\\rtf1}", "a.rtf", "application/rtf"},
                    type_case{"<svg/>", "a.svg", "image/svg+xml"},
                    type_case{"Copyright", "fonts/DepartureMono-1.500/LICENSE.txt", "text/plain"},
                    type_case{"\x01\x02\x03", "a.bin", "application/octet-stream"},
                    // Anything else, or no "." at all, answers the entry page's type.
                    type_case{"# Read me", "fonts/README.md", "text/html"},
                    type_case{"abc", "settings/account", "text/html"},
                    type_case{"abc", "a.", "text/html"}, type_case{"abc", "a.v2/file", "text/html"},
                    type_case{"abc", "a.JS", "text/html"}),
    test_names::by<&type_case::path>{});

// A requested ".svg" is never sniffed, whatever its bytes look like.
INSTANTIATE_TEST_SUITE_P(
    svg, content_type,
    testing::Values(type_case{"<?xml version=\"1.0\"?><svg/>", "assets/logo.svg", "image/svg+xml"},
                    type_case{"<!doctype html><html>", "assets/missing.svg", "image/svg+xml"},
                    type_case{"\x89PNG\r\n\x1A\n"s, "assets/pointer-quorvane.svg", "image/svg+xml"},
                    type_case{"<?xml version=\"1.0\"?><svg/>", "assets/logo.svgz", "text/xml"}),
    test_names::by<&type_case::path>{});

} // namespace
