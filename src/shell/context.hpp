#pragma once

#include "shell/assets.hpp"
#include "shell/config.hpp"
#include "shell/grants.hpp"

#include <string_view>

namespace shell {

// Everything the shell needs that is fixed at build time, built once at
// start-up and read-only afterwards.
struct context {
    app_config config;
    capability_set grants;
    asset_table assets;
    // The program's icon as a PNG picture, for its windows and its desktop
    // entry; empty when the build has none.
    std::string_view window_icon_png;
};

} // namespace shell
