/*
 * Checks shell::asset_table over tables built by test_assets::table_builder, which packs bodies
 * into one blob as the generator does. get must return each body exactly, whether it went in
 * compressed or stored. stored hands out a view only for bodies kept as-is. Lookup is by exact
 * key, a duplicate key keeps its first entry, and keys come back sorted. Each kind of damaged
 * entry must still be found by contains yet yield nothing, without spoiling its neighbours, and
 * one table must answer get from several threads at once.
 */
#include "asset_table_fixture.hpp"
#include "brotli_pack.hpp"
#include "shell/assets.hpp"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each of the 256 byte values once, in order, so a body carries NUL and bytes above 127 through
// both the compressed and the stored path.
std::string all_byte_values() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes.push_back(static_cast<char>(i));
    }
    return bytes;
}

// Concatenates piece the given number of times, so repeated("ab", 3) is "ababab" and zero times
// gives an empty string.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// One body to place between two neighbours; name becomes the case name through the lambda given to
// INSTANTIATE_TEST_SUITE_P, so it holds only letters, digits and underscores.
struct body_case {
    const char* name;
    std::string raw;
    bool compressed;
};

class asset_body : public testing::TestWithParam<body_case> {};

TEST_P(asset_body, get_returns_the_file_as_built) {
    const body_case& c = GetParam();
    test_assets::table_builder builder;
    // A neighbour on each side shows that offsets are honoured.
    builder.compressed("/a.txt", "before");
    if (c.compressed) {
        builder.compressed("/b.bin", c.raw);
    } else {
        builder.stored("/b.bin", c.raw);
    }
    builder.stored("/c.txt", "after");
    shell::asset_table table = builder.table();

    EXPECT_EQ(table.get("/b.bin"), c.raw);
    EXPECT_EQ(table.get("/a.txt"), "before");
    EXPECT_EQ(table.get("/c.txt"), "after");
    // Only a body stored as-is can be handed out as a view of the blob.
    if (c.compressed) {
        EXPECT_EQ(table.stored("/b.bin"), std::nullopt);
    } else {
        EXPECT_EQ(table.stored("/b.bin"), std::optional<std::string_view>(c.raw));
    }
    // The neighbours follow the same rule: "/a.txt" went in compressed and has no view, while
    // "/c.txt" went in stored and its view is its bytes in the blob.
    EXPECT_EQ(table.stored("/a.txt"), std::nullopt);
    EXPECT_EQ(table.stored("/c.txt"), std::optional<std::string_view>("after"));
}

// The large case repeats a 16-byte piece 65536 times, a body of 1048576 bytes.
INSTANTIATE_TEST_SUITE_P(
    bodies, asset_body,
    testing::Values(body_case{"compressed_text", "<!doctype html><title>x</title>", true},
                    body_case{"compressed_empty", "", true},
                    body_case{"compressed_binary", all_byte_values(), true},
                    body_case{"compressed_large", repeated("0123456789abcdef", 1 << 16), true},
                    body_case{"stored_binary", all_byte_values(), false},
                    body_case{"stored_empty", "", false}),
    [](const testing::TestParamInfo<body_case>& info) { return info.param.name; });

TEST(asset_table, lookup_is_exact) {
    test_assets::table_builder builder;
    builder.compressed("/index.html", "page").compressed("/assets/app.js", "code");
    shell::asset_table table = builder.table();

    EXPECT_TRUE(table.contains("/index.html"));
    for (std::string_view near_miss :
         {"index.html", "/INDEX.html", "/index.html/", "/index.htm", "/index.html ", "", "/",
          "/assets", "/assets/", "/assets/app"}) {
        EXPECT_FALSE(table.contains(near_miss)) << near_miss;
        EXPECT_EQ(table.get(near_miss), std::nullopt) << near_miss;
    }
    // A key with an embedded NUL is a different key, not a prefix match.
    EXPECT_FALSE(table.contains(std::string_view("/index.html\0x", 13)));
}

// "/b" is added twice, so size counts 3 distinct keys; keys come back in byte order rather than
// insertion order, and get answers with the body of the first "/b" added.
TEST(asset_table, keys_are_sorted_and_first_duplicate_wins) {
    test_assets::table_builder builder;
    builder.stored("/b", "first b").stored("/a", "a").stored("/b", "second b").stored("/c", "c");
    shell::asset_table table = builder.table();

    EXPECT_EQ(table.size(), 3U);
    std::vector<std::string_view> keys = table.keys();
    EXPECT_EQ(keys, (std::vector<std::string_view>{"/a", "/b", "/c"}));
    EXPECT_EQ(table.get("/b"), "first b");
}

// Built straight from empty entry and blob ranges, with no builder; a lookup must simply miss.
TEST(asset_table, empty_table_finds_nothing) {
    shell::asset_table table({}, {});
    EXPECT_EQ(table.size(), 0U);
    EXPECT_EQ(table.get("/index.html"), std::nullopt);
}

struct damage_case {
    const char* name;
    // Applied to a builder that already holds a good "/good.txt".
    void (*damage)(test_assets::table_builder&);
};

// A 20-byte phrase 64 times gives 1280 bytes, so the recorded sizes in the damage cases below are
// 1279 and 1281 around it.
const std::string damaged_raw = repeated("the quick brown fox ", 64);

std::string valid_stream() {
    return *brotli_pack::compress(damaged_raw);
}

class damaged_entry : public testing::TestWithParam<damage_case> {};

// "/bad" sits between two good entries, so a failure that read past its bounds or stopped the
// table would show in their bodies.
TEST_P(damaged_entry, yields_nothing_and_spares_its_neighbours) {
    test_assets::table_builder builder;
    builder.compressed("/good.txt", "fine");
    GetParam().damage(builder);
    builder.compressed("/later.txt", "also fine");
    shell::asset_table table = builder.table();

    EXPECT_TRUE(table.contains("/bad"));
    EXPECT_EQ(table.get("/bad"), std::nullopt);
    EXPECT_EQ(table.stored("/bad"), std::nullopt);
    EXPECT_EQ(table.get("/good.txt"), "fine");
    EXPECT_EQ(table.get("/later.txt"), "also fine");
}

INSTANTIATE_TEST_SUITE_P(
    damage, damaged_entry,
    testing::Values(
        damage_case{"garbage_stream",
                    [](test_assets::table_builder& b) {
                        b.add("/bad", "\xFF\xFF\xFF\xFF this is not brotli", 100, true);
                    }},
        damage_case{"truncated_stream",
                    [](test_assets::table_builder& b) {
                        std::string stream = valid_stream();
                        stream.resize(stream.size() / 2);
                        b.add("/bad", stream, damaged_raw.size(), true);
                    }},
        damage_case{"stream_longer_than_recorded",
                    [](test_assets::table_builder& b) {
                        // Decoding yields 1280 bytes against a recorded 1279, so a stream that
                        // outruns its recorded size must be refused.
                        b.add("/bad", valid_stream(), damaged_raw.size() - 1, true);
                    }},
        damage_case{"stream_shorter_than_recorded",
                    [](test_assets::table_builder& b) {
                        b.add("/bad", valid_stream(), damaged_raw.size() + 1, true);
                    }},
        damage_case{"empty_stream",
                    [](test_assets::table_builder& b) { b.add("/bad", "", 10, true); }},
        damage_case{"stored_size_mismatch",
                    [](test_assets::table_builder& b) { b.add("/bad", "12345", 6, false); }},
        damage_case{"offset_past_blob",
                    [](test_assets::table_builder& b) { b.located("/bad", 1 << 20, 1); }},
        damage_case{"size_past_blob",
                    [](test_assets::table_builder& b) { b.located("/bad", 0, 1 << 20); }},
        damage_case{"size_wraps_around",
                    [](test_assets::table_builder& b) {
                        // Offset 2 plus the largest size_t wraps to 1 in size_t arithmetic, so the
                        // entry must be refused even though that sum alone looks small.
                        b.located("/bad", 2, static_cast<std::size_t>(-1));
                    }}),
    [](const testing::TestParamInfo<damage_case>& info) { return info.param.name; });

TEST(asset_table, get_from_many_threads_at_once) {
    test_assets::table_builder builder;
    std::vector<std::string> bodies;
    for (int i = 0; i < 8; ++i) {
        bodies.push_back(repeated(std::to_string(i) + " body ", 5000));
        builder.compressed("/file" + std::to_string(i), bodies.back());
    }
    shell::asset_table table = builder.table();

    std::vector<int> mismatches(8, 0);
    {
        // std::jthread joins when destroyed, so leaving this block waits for every worker before
        // mismatches is read.
        std::vector<std::jthread> workers;
        for (int t = 0; t < 8; ++t) {
            // Each worker counts only into its own slot of mismatches, so the threads share
            // nothing but the table and the bodies they only read. (t + round) % 8 gives the eight
            // threads eight different files in each round: thread 3 in round 6 reads "/file1".
            workers.emplace_back([&, t] {
                for (int round = 0; round < 50; ++round) {
                    int i = (t + round) % 8;
                    if (table.get("/file" + std::to_string(i)) != bodies[i]) {
                        ++mismatches[t];
                    }
                }
            });
        }
    }
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

} // namespace
