/*
 * Gives the shell one main-frame start-up script, a fresh copy of the text of
 * scripts::no_context_menu on each call.
 */
#include "plugins/no_context_menu/no_context_menu.hpp"

#include <string_view>

namespace shell {

namespace scripts {
extern const std::string_view no_context_menu;
}

std::vector<std::string> no_context_menu_plugin::main_frame_scripts() const {
    return {std::string(scripts::no_context_menu)};
}

} // namespace shell
