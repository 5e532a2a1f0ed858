// Start-up look at the desktop's GL, for the web views' rendering choice.

#include "shell/detail/gl_probe.hpp"

#include "shell/log.hpp"

#include <epoxy/gl.h>

namespace shell::detail {

std::string gl_renderer_name() {
    // An unmapped toplevel is enough for GDK to make a GL context on the
    // display the web views will use; it is never shown.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_realize(window);
    std::string name;
    GError* error = nullptr;
    GdkGLContext* context = gdk_window_create_gl_context(gtk_widget_get_window(window), &error);
    if (context && gdk_gl_context_realize(context, &error)) {
        gdk_gl_context_make_current(context);
        if (const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) {
            name = text;
        }
        gdk_gl_context_clear_current();
    } else if (error && log::enabled()) {
        log::info("shell::rendering", std::string("no GL on this display: ") + error->message);
    }
    g_clear_error(&error);
    g_clear_object(&context);
    gtk_widget_destroy(window);
    return name;
}

} // namespace shell::detail
