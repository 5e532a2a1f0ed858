#include "shell/paths.hpp"

#include "shell/detail/gobject_ptr.hpp"

#include <glib.h>
#include <string_view>

namespace shell {

std::string executable_path() {
    detail::g_string_ptr path(g_file_read_link("/proc/self/exe", nullptr));
    if (!path) {
        return "";
    }
    // Once an installed update has replaced the file, the kernel marks the
    // link of the old one; the path itself names the new program.
    std::string text = path.get();
    constexpr std::string_view replaced = " (deleted)";
    if (text.size() > replaced.size() && text.ends_with(replaced)) {
        text.resize(text.size() - replaced.size());
    }
    return text;
}

} // namespace shell
