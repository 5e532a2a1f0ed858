// The limits on what comes from outside: the bounded JSON reader that the
// command bridge, the release manifest, the package feed and the live
// configuration share, and the clamping of page numbers into integers.

#include "arch_update/release.hpp"
#include "case_names.hpp"
#include "plugins/updater/manifest.hpp"
#include "shell/bounded_json.hpp"
#include "shell/command.hpp"
#include "shell/page_number.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <limits>

namespace {

using nlohmann::json;
using shell::json_limits;
using shell::read_json;

// Builds depth opening brackets, the inside text, then depth closing brackets. For example,
// arrays(2, "1") gives "[[1]]", so depth is exactly the number of nesting levels.
std::string arrays(std::size_t depth, std::string_view inside = "") {
    return std::string(depth, '[') + std::string(inside) + std::string(depth, ']');
}

// Wraps the number 1 in depth single-key objects. For example, objects(2) gives {"a":{"a":1}}, so
// objects(200) nests 200 levels, well past the shared depth limit.
std::string objects(std::size_t depth) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) {
        s += R"({"a":)";
    }
    return s + "1" + std::string(depth, '}');
}

// Gives the failure text of a read, or an empty string when it read. The empty string lets a find
// on a successful read miss cleanly and still gives the stream message something printable.
std::string failure_of(const std::variant<json, std::string>& r) {
    return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "";
}

// ---- the reader -----------------------------------------------------------------

struct read_case {
    const char* name;
    std::string text;
    // Passed as braced initializers in this order: the byte limit, the depth limit, then whether a
    // repeated key is refused.
    json_limits limits;
    // Empty: read, and equal to the library's own reading; else a piece of
    // the failure.
    std::string failure;
};

class BoundedJson : public ::testing::TestWithParam<read_case> {};

// A read must match the library's own parse, so the bounded reader never alters the value it
// accepts. A failure only has to contain the expected piece, so the wording around it may change.
TEST_P(BoundedJson, ReadsWithinItsLimits) {
    const auto& c = GetParam();
    auto r = read_json(c.text, c.limits);
    if (c.failure.empty()) {
        ASSERT_TRUE(std::holds_alternative<json>(r)) << failure_of(r);
        EXPECT_EQ(std::get<json>(r), json::parse(c.text));
    } else {
        EXPECT_NE(failure_of(r).find(c.failure), std::string::npos) << failure_of(r);
    }
}

// plain allows one mebibyte, the shared depth and repeated keys; unique differs only in refusing a
// key given twice in one object.
constexpr json_limits plain{1 << 20, shell::max_json_depth, false};
constexpr json_limits unique{1 << 20, shell::max_json_depth, true};

// In the size cases, ["12345"] is 9 bytes (two brackets, two quotes, five digits) and fits a
// 9-byte limit, while ["123456"] is 10 and fails. In "equal keys in two objects", uniqueness is
// per object, so sibling objects may share a key.
INSTANTIATE_TEST_SUITE_P(
    Table, BoundedJson,
    ::testing::Values(
        read_case{"object", R"({"a":[1,-2,3.5,"x",null,true,{"b":{}}]})", plain, ""},
        read_case{"scalar", R"("text")", plain, ""},
        read_case{"at the depth limit", arrays(shell::max_json_depth), plain, ""},
        read_case{"one past the depth limit", arrays(shell::max_json_depth + 1), plain,
                  "nests deeper than 128 levels"},
        read_case{"objects past the limit", objects(200), plain, "nests deeper"},
        read_case{"at the size limit", R"(["12345"])", {9, 4, false}, ""},
        read_case{
            "one byte past the size limit", R"(["123456"])", {9, 4, false}, "larger than 9 bytes"},
        read_case{"a key twice, allowed", R"({"a":1,"a":2})", plain, ""},
        read_case{"a key twice, refused", R"({"a":1,"a":2})", unique, "a key is given twice"},
        read_case{"a nested key twice", R"({"a":{"k":1,"k":1}})", unique, "twice"},
        read_case{"equal keys in two objects", R"([{"k":1},{"k":2}])", unique, ""},
        read_case{"trailing text", R"({} x)", plain, "parse error"},
        read_case{"empty", "", plain, "parse error"},
        read_case{"cut short", R"({"a":[1,)", plain, "parse error"}),
    [](const auto& info) { return test_names::from_text(info.index, info.param.name); });

// The documents that crashed the program: hundreds of thousands of levels.
// Each is refused at once, without building the levels it refuses.
TEST(BoundedJson, RefusesDeepDocumentsEverywhereTheyEnter) {
    // 400,000 levels make an 800,000-character text that every reader below receives, nested at
    // some depth.
    const std::string deep = arrays(400'000);
    // The clock starts before all four readers, so the five-second bound covers them together.
    auto started = std::chrono::steady_clock::now();

    EXPECT_NE(failure_of(read_json(deep, plain)).find("nests deeper"), std::string::npos);

    // The command bridge's reader.
    EXPECT_FALSE(shell::parse_bridge_call(R"({"id":1,"cmd":"x","args":{"v":)" + deep + "}}"));
    // Putting max_json_depth - 2 arrays inside the call object and its args object brings the
    // whole call to exactly the depth limit, and it is still accepted.
    EXPECT_TRUE(shell::parse_bridge_call(R"({"id":1,"cmd":"x","args":{"v":)" +
                                         arrays(shell::max_json_depth - 2) + "}}"));

    // The release manifest, which travels to the page whole.
    const std::string manifest =
        R"({"version":"9.0.0","url":"u","signature":"s","x":)" + deep + "}";
    // Apart from the deep extra field the manifest is well formed and offers a higher version than
    // 0.1.72, so the refusal must come from the depth check.
    auto offer = shell::updater::read_manifest(manifest, "0.1.72");
    ASSERT_TRUE(std::holds_alternative<std::string>(offer));
    EXPECT_NE(std::get<std::string>(offer).find("nests deeper"), std::string::npos)
        << std::get<std::string>(offer);

    // The package feed.
    auto feed = arch_update::decode_release(R"({"version":)" + deep + "}");
    ASSERT_TRUE(std::holds_alternative<std::string>(feed));
    EXPECT_NE(std::get<std::string>(feed).find("nests deeper"), std::string::npos);

    // Far less than the time a recursive reader or copy would take.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(BoundedJson, DocumentsPastTheirSizeAreRefused) {
    // The notes alone are max_manifest_bytes long, so the whole manifest exceeds the limit by the
    // length of its surrounding fields.
    std::string long_notes = R"({"version":"9.0.0","url":"u","signature":"s","notes":")" +
                             std::string(shell::updater::max_manifest_bytes, 'n') + "\"}";
    auto offer = shell::updater::read_manifest(long_notes, "0.1.72");
    ASSERT_TRUE(std::holds_alternative<std::string>(offer));
    EXPECT_NE(std::get<std::string>(offer).find("larger than"), std::string::npos);

    // Likewise the args string alone is max_call_bytes long; the call envelope pushes the text
    // past the bridge's limit.
    std::string long_call =
        R"({"id":1,"cmd":"x","args":")" + std::string(shell::max_call_bytes, 'a') + "\"}";
    EXPECT_FALSE(shell::parse_bridge_call(long_call));
}

// ---- page numbers ---------------------------------------------------------------

TEST(PageNumber, ClampsBeforeItConverts) {
    constexpr std::int64_t lo = 1'000;
    constexpr std::int64_t hi = 300'000;
    struct row {
        json value;
        std::optional<std::int64_t> expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // 1500.9 gives 1500 with its fraction dropped. 9.3e18 and 1e19 lie above the int64 maximum
    // (about 9.22e18), so they must be clamped while still doubles. Infinities clamp to the
    // bounds. Strings, null, booleans, arrays and NaN give no value: only a number is taken.
    for (const auto& [value, expected] : {
             row{json(30'000), 30'000},
             row{json(1e300), hi},
             row{json(-1e300), lo},
             row{json(inf), hi},
             row{json(-inf), lo},
             row{json(1e19), hi},
             row{json(9.3e18), hi},
             row{json(-9.3e18), lo},
             row{json(1500.9), 1500},
             row{json(std::numeric_limits<std::uint64_t>::max()), hi},
             row{json(std::numeric_limits<std::int64_t>::min()), lo},
             row{json(-5), lo},
             row{json(0.0), lo},
             row{json("30000"), std::nullopt},
             row{json(nullptr), std::nullopt},
             row{json(true), std::nullopt},
             row{json::array({1}), std::nullopt},
             row{json(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
         }) {
        EXPECT_EQ(shell::clamped_integer(value, lo, hi), expected) << value.dump();
    }
    // The whole range of the type.
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    // At the full int64 range a double still has to be clamped first: 1e300 and -1e300 give the
    // type's extremes rather than an overflowed conversion.
    EXPECT_EQ(shell::clamped_integer(json(1e300), min, max), max);
    EXPECT_EQ(shell::clamped_integer(json(-1e300), min, max), min);
    // This double equals 2^63, one past the int64 maximum, and the unsigned 1 << 63 below is the
    // same number as an integer. Both must clamp to max.
    EXPECT_EQ(shell::clamped_integer(json(9.2233720368547758e18), min, max), max);
    EXPECT_EQ(shell::clamped_integer(json(std::uint64_t{1} << 63), min, max), max);
}

} // namespace
