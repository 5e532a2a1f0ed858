#include "case_names.hpp"
#include "shell/media_message.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

namespace mm = shell::media_message;

using variant_ptr = std::unique_ptr<GVariant, decltype(&g_variant_unref)>;

variant_ptr owned(GVariant* v) {
    return variant_ptr(v, g_variant_unref);
}

variant_ptr parse(const char* text) {
    return owned(g_variant_ref_sink(g_variant_new_parsed(text)));
}

TEST(media_message, reads_back_every_field_and_every_byte) {
    // Bytes an encoder must not treat as text: zeros inside and at the end,
    // and every value a byte can take.
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 3 * 256; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i % 256));
    }
    bytes.push_back(0);
    shell::media_unit video{.pc = 7,
                            .transceiver = (1ull << 53) - 1,
                            .video = true,
                            .key = true,
                            .timestamp_us = 12'345'678'901ull,
                            .bytes = bytes};
    shell::media_unit audio{.pc = 7,
                            .transceiver = 2,
                            .video = false,
                            .key = false,
                            .timestamp_us = 0,
                            .bytes = std::span(bytes).first(160)};
    for (const auto& unit : {video, audio}) {
        auto params = owned(mm::encode(unit));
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
    GBytes* wire = g_variant_get_data_as_bytes(sent.get());
    auto received =
        owned(g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(mm::type), wire, FALSE)));
    g_bytes_unref(wire);
    auto read = mm::decode(received.get());
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->key);
    EXPECT_EQ(read->timestamp_us, 33'000u);
    EXPECT_TRUE(std::ranges::equal(read->bytes, bytes));
}

TEST(media_message, an_empty_unit_has_no_bytes) {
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
    EXPECT_FALSE(mm::decode(nullptr));
}

struct page_case {
    const char* uri;
    bool own;
};

class media_message_page : public testing::TestWithParam<page_case> {};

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

} // namespace
