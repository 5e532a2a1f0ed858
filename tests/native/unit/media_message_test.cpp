/*
 * Tests shell::media_message, which turns a media unit into a GVariant tuple and back, and rejects
 * any tuple of another shape or kind. It also tests the route that decides whether a page gets
 * units as bytes: it starts off, turns on only when the announced version equals the one
 * encode_ready writes, and turns off on every page change. The last test checks the JSON form that
 * shell::media_event gives for pages without the extension, with the bytes in base64.
 */
#include "case_names.hpp"
#include "shell/base64.hpp"
#include "shell/media_event.hpp"
#include "shell/media_message.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

namespace mm = shell::media_message;

using variant_ptr = std::unique_ptr<GVariant, decltype(&g_variant_unref)>;

// Takes over one reference the caller already holds, and unrefs it when the pointer dies.
variant_ptr owned(GVariant* v) {
    return variant_ptr(v, g_variant_unref);
}

// g_variant_new_parsed returns a floating reference, and ref_sink turns it into a full one, so the
// later unref in owned() frees it.
variant_ptr parse(const char* text) {
    return owned(g_variant_ref_sink(g_variant_new_parsed(text)));
}

TEST(media_message, reads_back_every_field_and_every_byte) {
    // Bytes an encoder must not treat as text: zeros inside and at the end,
    // and every value a byte can take.
    std::vector<std::uint8_t> bytes;
    // 768 bytes, each value from 0 to 255 three times; with the trailing zero pushed next, the
    // unit has 769 bytes.
    for (int i = 0; i < 3 * 256; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i % 256));
    }
    bytes.push_back(0);
    // (1<<53)-1 is 9007199254740991, the largest integer a double holds exactly, so the
    // transceiver id is checked at the edge of that range.
    shell::media_unit video{.pc = 7,
                            .transceiver = (1ull << 53) - 1,
                            .video = true,
                            .key = true,
                            .timestamp_us = 12'345'678'901ull,
                            .bytes = bytes};
    // Shares the first 160 of the same bytes through a span, with both flags false and a zero
    // timestamp.
    shell::media_unit audio{.pc = 7,
                            .transceiver = 2,
                            .video = false,
                            .key = false,
                            .timestamp_us = 0,
                            .bytes = std::span(bytes).first(160)};
    for (const auto& unit : {video, audio}) {
        auto params = owned(mm::encode(unit));
        // encode must hand back a full reference, because owned() will unref it; a floating one
        // would be freed wrongly.
        ASSERT_FALSE(g_variant_is_floating(params.get()));
        auto read = mm::decode(params.get());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->pc, unit.pc);
        EXPECT_EQ(read->transceiver, unit.transceiver);
        EXPECT_EQ(read->video, unit.video);
        EXPECT_EQ(read->key, unit.key);
        EXPECT_EQ(read->timestamp_us, unit.timestamp_us);
        EXPECT_TRUE(std::ranges::equal(read->bytes, unit.bytes));
    }
}

TEST(media_message, survives_the_wire_form) {
    // What arrives in the web process is the serialised form, read anew.
    const std::uint8_t bytes[] = {0, 0, 0, 1, 0x65, 0xff};
    auto sent = owned(mm::encode({.pc = 1,
                                  .transceiver = 3,
                                  .video = true,
                                  .key = false,
                                  .timestamp_us = 33'000,
                                  .bytes = bytes}));
    // Takes the serialised bytes and builds a new GVariant from them. The FALSE argument makes
    // GLib check the data rather than assume it is in normal form, so decode reads what a receiver
    // would read.
    GBytes* wire = g_variant_get_data_as_bytes(sent.get());
    auto received =
        owned(g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(mm::type), wire, FALSE)));
    // g_variant_new_from_bytes keeps its own reference to the bytes, so this one can be dropped.
    g_bytes_unref(wire);
    auto read = mm::decode(received.get());
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->key);
    EXPECT_EQ(read->timestamp_us, 33'000u);
    EXPECT_TRUE(std::ranges::equal(read->bytes, bytes));
}

TEST(media_message, an_empty_unit_has_no_bytes) {
    // Only pc, transceiver and bytes are set; the rest take their defaults, so video reads back
    // false.
    auto params = owned(mm::encode({.pc = 1, .transceiver = 1, .bytes = {}}));
    auto read = mm::decode(params.get());
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->video);
    EXPECT_TRUE(read->bytes.empty());
}

struct refused_case {
    const char* name;
    const char* parameters;
};

class media_message_refused : public testing::TestWithParam<refused_case> {};

// Each row keeps the tuple layout (uint64, uint64, kind text, boolean, uint64, byte array) but
// breaks one thing: the kind, a missing field, signed numbers, text in place of bytes, or a
// dictionary in place of a tuple. decode must return nothing for all of them.
TEST_P(media_message_refused, reads_nothing) {
    auto params = parse(GetParam().parameters);
    EXPECT_FALSE(mm::decode(params.get()));
}

INSTANTIATE_TEST_SUITE_P(
    tables, media_message_refused,
    testing::Values(
        refused_case{"another kind of media",
                     "(uint64 1, uint64 2, 'data', true, uint64 0, [byte 1])"},
        refused_case{"no kind", "(uint64 1, uint64 2, '', true, uint64 0, [byte 1])"},
        refused_case{"a field short", "(uint64 1, uint64 2, 'video', true, [byte 1])"},
        refused_case{"signed numbers", "(int64 1, int64 2, 'video', true, int64 0, [byte 1])"},
        refused_case{"bytes as text", "(uint64 1, uint64 2, 'video', true, uint64 0, 'AAAB')"},
        refused_case{"a dictionary", "{'pc': <uint64 1>}"}),
    test_names::by<&refused_case::name>{});

TEST(media_message, nothing_reads_as_nothing) {
    // A null pointer decodes as nothing instead of being read.
    EXPECT_FALSE(mm::decode(nullptr));
}

struct page_case {
    const char* uri;
    bool own;
};

class media_message_page : public testing::TestWithParam<page_case> {};

// Only the scheme quorvane with host exactly localhost and no port counts, whatever path, query or
// fragment follows. A longer host, a port, another scheme, that text inside another URI's path,
// about:blank and the empty string are all refused.
TEST_P(media_message_page, only_the_programs_own_pages_receive_media) {
    EXPECT_EQ(mm::own_page(GetParam().uri), GetParam().own);
}

INSTANTIATE_TEST_SUITE_P(
    tables, media_message_page,
    testing::Values(page_case{"quorvane://localhost/index.html", true},
                    page_case{"quorvane://localhost/", true},
                    page_case{"quorvane://localhost", true},
                    page_case{"quorvane://localhost?x=1", true},
                    page_case{"quorvane://localhost#top", true},
                    page_case{"quorvane://localhost.example.test/index.html", false},
                    page_case{"quorvane://localhost:8080/index.html", false},
                    page_case{"quorvane://evil/index.html", false},
                    page_case{"https://localhost/index.html", false},
                    page_case{"https://signin.example.test/quorvane://localhost/", false},
                    page_case{"about:blank", false}, page_case{"", false}),
    test_names::by<&page_case::uri>{});

// Whether a window's page takes units as bytes: only after the extension of
// its current document announced the version this build writes.
struct ready_case {
    const char* name;
    const char* parameters; // nullptr: no parameters at all
    bool binary;
};

class media_route_ready : public testing::TestWithParam<ready_case> {};

// The route starts with bytes off; a null case passes nullptr to announced, which must leave them
// off.
TEST_P(media_route_ready, sends_bytes_only_to_an_extension_of_this_build) {
    variant_ptr params(nullptr, g_variant_unref);
    if (GetParam().parameters) {
        params = parse(GetParam().parameters);
    }
    mm::route route;
    ASSERT_FALSE(route.binary());
    route.announced(params.get());
    EXPECT_EQ(route.binary(), GetParam().binary);
}

// Only the one-element tuple holding uint32 1 turns bytes on. Versions 0 and 2, a signed version,
// a bare uint32 and text all leave them off.
INSTANTIATE_TEST_SUITE_P(tables, media_route_ready,
                         testing::Values(ready_case{"this build", "(uint32 1,)", true},
                                         ready_case{"an older build", "(uint32 0,)", false},
                                         ready_case{"a newer build", "(uint32 2,)", false},
                                         ready_case{"a signed version", "(int32 1,)", false},
                                         ready_case{"a bare version", "uint32 1", false},
                                         ready_case{"the version as text", "('1',)", false},
                                         ready_case{"no parameters", nullptr, false}),
                         test_names::by<&ready_case::name>{});

// Ties encode_ready to the route: its type string must equal ready_type and its content must
// switch bytes on, so the shell and the extension cannot drift apart.
TEST(media_route, the_version_the_extension_is_given_is_the_one_the_shell_wants) {
    auto params = owned(mm::encode_ready());
    ASSERT_FALSE(g_variant_is_floating(params.get()));
    EXPECT_STREQ(g_variant_get_type_string(params.get()), mm::ready_type);
    mm::route route;
    route.announced(params.get());
    EXPECT_TRUE(route.binary());
}

// The order matters: ready, then page_changed, gives off; ready again gives on; then version 0
// gives off. So every announcement replaces the last one rather than adding to it.
TEST(media_route, forgets_the_extension_with_every_new_page) {
    auto ready = owned(mm::encode_ready());
    auto stale = parse("(uint32 0,)");
    mm::route route;
    route.announced(ready.get());
    route.page_changed();
    EXPECT_FALSE(route.binary());
    // The new document's extension answers for it alone.
    route.announced(ready.get());
    EXPECT_TRUE(route.binary());
    // A later announcement of another version (a web process started from
    // another build's extension) takes the bytes away again.
    route.announced(stale.get());
    EXPECT_FALSE(route.binary());
}

// Uses the same 2^53-1 timestamp as above, and bytes with zeros inside, to check that
// base64_encode carries them and base64_decode gives back the same string.
TEST(media_event, carries_the_unit_for_a_page_without_the_extension) {
    const std::uint8_t bytes[] = {0, 0, 0, 1, 0x65, 0, 0xff};
    std::string raw(reinterpret_cast<const char*>(bytes), sizeof bytes);
    auto video = shell::media_event({.pc = 4,
                                     .transceiver = 2,
                                     .video = true,
                                     .key = true,
                                     .timestamp_us = 9'007'199'254'740'991ull,
                                     .bytes = bytes});
    EXPECT_EQ(video, (nlohmann::json{{"pc", 4},
                                     {"type", "video"},
                                     {"transceiver", 2},
                                     {"key", true},
                                     {"timestamp", 9'007'199'254'740'991ull},
                                     {"data", shell::base64_encode(raw)}}));
    EXPECT_EQ(shell::base64_decode(video["data"].get<std::string>()), raw);
    auto audio = shell::media_event({.pc = 4,
                                     .transceiver = 3,
                                     .video = false,
                                     .key = true,
                                     .timestamp_us = 5,
                                     .bytes = bytes});
    // The audio event has no key or timestamp entry, even though key is true and the timestamp is
    // 5.
    EXPECT_EQ(audio, (nlohmann::json{{"pc", 4},
                                     {"type", "audio"},
                                     {"transceiver", 3},
                                     {"data", shell::base64_encode(raw)}}));
}

} // namespace
