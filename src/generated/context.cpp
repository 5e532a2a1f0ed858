/*
 * Assembles the program's context from generated documents: the configuration and grants are
 * parsed as JSON, and the asset table and window icon are handed over as given.
 */
#include "generated_context/context.hpp"

#include "generated/assets.hpp"

#include <string_view>

namespace generated {

std::string_view config_json();
std::string_view capabilities_json();
std::string_view window_icon_png();

// A malformed generated document throws from the parse, so no partly built context is ever
// returned.
shell::context build_context() {
    return shell::context{
        shell::app_config::from_json(nlohmann::json::parse(config_json())),
        shell::capability_set::from_json(nlohmann::json::parse(capabilities_json())),
        shell::asset_table(asset_entries(), asset_blob()),
        window_icon_png(),
    };
}

} // namespace generated
