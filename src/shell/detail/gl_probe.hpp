#pragma once

// Private to the shell.

#include <gtk/gtk.h>
#include <string>

namespace shell::detail {

// The GL_RENDERER text of a context on the default display, or an empty text
// when the display offers no GL. Main thread only, after GTK is initialised.
std::string gl_renderer_name();

} // namespace shell::detail
