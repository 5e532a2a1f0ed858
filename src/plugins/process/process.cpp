/*
 * Restarts the program. init keeps a pointer to the app, and the "restart" command starts a fresh
 * copy of the program's own executable, then asks the app to exit with status 0. The callback
 * given to the constructor, if any, runs just before the spawn. The call fails without spawning
 * when the executable path is empty or init has not run.
 */
#include "plugins/process/process.hpp"

#include "shell/detail/gobject_ptr.hpp"
#include "shell/paths.hpp"

#include <glib.h>

namespace shell {

process_plugin::process_plugin(std::function<void()> before_restart)
    : m_before_restart(std::move(before_restart)) {}

std::optional<int> process_plugin::init(app& a) {
    m_app = &a;
    return std::nullopt;
}

std::map<std::string, plugin_command> process_plugin::commands() {
    return {{"restart", [this](const invocation&, const responder& r) {
                 std::string exe = executable_path();
                 if (exe.empty() || !m_app) {
                     r.reject("the program's own path is unknown");
                     return;
                 }
                 if (m_before_restart) {
                     m_before_restart();
                 }
                 // The replacement starts without the old arguments: a deep
                 // link that started this process has been handled already.
                 gchar* argv[] = {const_cast<gchar*>(exe.c_str()), nullptr};
                 GError* raw = nullptr;
                 // g_spawn_async does not wait for the child, and the flags pass no working
                 // directory or environment. The new process therefore inherits this one's.
                 if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                    nullptr, &raw)) {
                     detail::g_error_ptr error(raw);
                     r.reject(error ? error->message : "the program could not be restarted");
                     return;
                 }
                 // Resolved before m_app->exit(0), so the page's call is answered before the app
                 // is asked to stop.
                 r.resolve(nullptr);
                 m_app->exit(0);
             }}};
}

} // namespace shell
