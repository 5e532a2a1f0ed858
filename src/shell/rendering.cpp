#include "shell/rendering.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace shell {

rendering choose_rendering(std::string_view renderer) {
    std::string name(renderer);
    std::ranges::transform(name, name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Mesa's CPU rasterisers name themselves so; any of them means there is
    // no GPU behind the GL the engine would use.
    constexpr std::array<std::string_view, 4> software{"llvmpipe", "softpipe", "swrast",
                                                       "software"};
    if (name.empty() || std::ranges::any_of(software, [&](std::string_view s) {
            return name.find(s) != std::string::npos;
        })) {
        return rendering::non_composited;
    }
    return rendering::composited;
}

} // namespace shell
