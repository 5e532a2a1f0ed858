#pragma once

#include "shell/assets.hpp"
#include "shell/config.hpp"
#include "shell/grants.hpp"

namespace shell {

// Everything the shell needs that is fixed at build time, built once at
// start-up and read-only afterwards.
struct context {
    app_config config;
    capability_set grants;
    asset_table assets;
};

} // namespace shell
