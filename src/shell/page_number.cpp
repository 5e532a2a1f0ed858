#include "shell/page_number.hpp"

#include <algorithm>
#include <cmath>

namespace shell {

std::optional<std::int64_t> clamped_integer(const nlohmann::json& value, std::int64_t min,
                                            std::int64_t max) {
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        if (max < 0 || n > std::uint64_t(max)) {
            return max;
        }
        return std::max(std::int64_t(n), min);
    }
    if (value.is_number_integer()) {
        return std::clamp(value.get<std::int64_t>(), min, max);
    }
    if (!value.is_number_float()) {
        return std::nullopt;
    }
    double d = value.get<double>();
    if (std::isnan(d)) {
        return std::nullopt;
    }
    // Compared as doubles first: only a value strictly inside the range,
    // where every conversion is defined, is converted.
    if (d <= double(min)) {
        return min;
    }
    if (d >= double(max)) {
        return max;
    }
    return std::clamp(std::int64_t(d), min, max);
}

} // namespace shell
