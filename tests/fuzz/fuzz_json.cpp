// The bounded JSON reader that every outside document goes through, checked
// against the library's own reader. The input's first three bytes choose the
// limits (nesting 0-255, size in steps of 16 bytes, keys once each or not);
// the rest is the text. A value read within the limits must be exactly the
// library's value and no deeper than allowed; a text the library reads that
// is refused must break a limit.

#include "shell/bounded_json.hpp"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace {

std::size_t depth_of(const nlohmann::json& v) {
    if (!v.is_structured()) {
        return 0;
    }
    std::size_t deepest = 0;
    for (const auto& child : v) {
        deepest = std::max(deepest, depth_of(child));
    }
    return deepest + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    shell::json_limits limits;
    limits.max_depth = data[0];
    limits.max_bytes = std::size_t{data[1]} * 16;
    limits.unique_keys = (data[2] & 1) != 0;
    std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);

    auto read = shell::read_json(text, limits);
    bool library_reads = nlohmann::json::accept(text);
    if (auto* value = std::get_if<nlohmann::json>(&read)) {
        if (!library_reads || text.size() > limits.max_bytes ||
            depth_of(*value) > limits.max_depth) {
            __builtin_trap();
        }
        if (*value != nlohmann::json::parse(text)) {
            __builtin_trap();
        }
        // What the program does with a value it took: copy it and write it.
        nlohmann::json copy = *value;
        (void)copy.dump();
        return 0;
    }
    if (library_reads && text.size() <= limits.max_bytes && !limits.unique_keys &&
        depth_of(nlohmann::json::parse(text)) <= limits.max_depth) {
        // Refused although it breaks no limit.
        __builtin_trap();
    }
    return 0;
}
