#pragma once

// Whole numbers taken from the page. A JSON number may be any double,
// 1e300 or -1e300 included; converting such a value to an integer type is
// undefined behaviour, so every number that the page hands to native code
// as a count, a time or a size goes through this one function, which holds
// it to its range before it converts.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

namespace shell {

// The whole number `value` stands for, held to [min, max]: a number below
// the range gives `min`, one above it `max` (the infinities included), a
// fraction is cut towards zero. Nothing for a value that is no number or is
// not a number at all (NaN). Any thread; pure.
std::optional<std::int64_t> clamped_integer(const nlohmann::json& value, std::int64_t min,
                                            std::int64_t max);

} // namespace shell
