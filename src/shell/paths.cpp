#include "shell/paths.hpp"

#include "shell/detail/gobject_ptr.hpp"

#include <glib.h>

namespace shell {

std::string executable_path() {
    detail::g_string_ptr path(g_file_read_link("/proc/self/exe", nullptr));
    return path ? path.get() : "";
}

} // namespace shell
