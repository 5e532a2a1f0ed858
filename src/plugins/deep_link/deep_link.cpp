/*
 * Keeps the current deep link and registers the configured URL schemes with the desktop through
 * GLib and GIO. init must run first: it stores the app and schemes and reads the startup link, and
 * both handle_args and register_schemes depend on the stored app. The get_current command and
 * handle_args share m_current. register_schemes installs the icon when the app has one, writes a
 * desktop entry under the user data directory, and makes that entry the default handler for each
 * scheme.
 */
#include "plugins/deep_link/deep_link.hpp"

#include "plugins/deep_link/deep_link_args.hpp"
#include "shell/detail/gobject_ptr.hpp"
#include "shell/paths.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace shell {

namespace {

// Quotes an Exec argument as desktop entries require: inside double quotes
// the characters ", `, $ and \ are escaped with a backslash, and a literal
// "%" is doubled so it is not read as a field code.
std::string quote_exec_arg(const std::string& arg) {
    // For example, /opt/a$b becomes "/opt/a\$b", and 50% becomes "50%%".
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            out += '\\';
        }
        if (c == '%') {
            out += '%';
        }
        out += c;
    }
    return out + "\"";
}

} // namespace

// Only reads the startup argument list; nothing is registered with the desktop here. Always
// returns nullopt.
std::optional<int> deep_link_plugin::init(app& a) {
    m_app = &a;
    m_schemes = a.config().deep_link_schemes;
    m_current = deep_link_from_args(a.args(), m_schemes);
    return std::nullopt;
}

std::map<std::string, plugin_command> deep_link_plugin::commands() {
    // Resolves with a one-element list holding the link, or null when there is none; it never
    // rejects.
    return {{"get_current", [this](const invocation&, const responder& r) {
                 r.resolve(m_current ? json::array({*m_current}) : json(nullptr));
             }}};
}

void deep_link_plugin::handle_args(const std::vector<std::string>& argv) {
    auto url = deep_link_from_args(argv, m_schemes);
    // An argument list with no link, or a call before init, leaves the current link unchanged and
    // emits nothing.
    if (!url || !m_app) {
        return;
    }
    m_current = url;
    m_app->emit_to("main", "deep-link://new-url", json::array({*url}));
}

std::optional<std::string> deep_link_plugin::register_schemes() {
    if (!m_app) {
        return "the deep-link plug-in is not initialised";
    }
    std::string exe = executable_path();
    if (exe.empty()) {
        return "the program's own path is unknown";
    }
    const std::string& identifier = m_app->config().identifier;
    // The same ID is used below to look the entry up again through GIO.
    std::string desktop_id = identifier + ".desktop";
    detail::g_string_ptr dir(g_build_filename(g_get_user_data_dir(), "applications", nullptr));
    // g_mkdir_with_parents also returns 0 when the directory already exists, so repeated
    // registration does not fail here.
    if (g_mkdir_with_parents(dir.get(), 0700) != 0) {
        return std::string("cannot create ") + dir.get();
    }
    detail::g_string_ptr file(g_build_filename(dir.get(), desktop_id.c_str(), nullptr));

    // The entry names the program's icon, installed where the desktop looks
    // for the user's own application icons.
    std::string icon_line;
    const std::string_view icon = m_app->ctx().window_icon_png;
    if (!icon.empty()) {
        detail::g_string_ptr icon_dir(g_build_filename(g_get_user_data_dir(), "icons", "hicolor",
                                                       "128x128", "apps", nullptr));
        std::string icon_name = identifier + ".png";
        detail::g_string_ptr icon_file(g_build_filename(icon_dir.get(), icon_name.c_str(), nullptr));
        GError* icon_error = nullptr;
        if (g_mkdir_with_parents(icon_dir.get(), 0700) != 0 ||
            !g_file_set_contents(icon_file.get(), icon.data(), static_cast<gssize>(icon.size()),
                                 &icon_error)) {
            detail::g_error_ptr error(icon_error);
            // When the directory cannot be made, no GError exists, so the message names the
            // directory instead.
            return std::string("cannot install the icon: ") +
                   (error ? error->message : icon_dir.get());
        }
        icon_line = "Icon=" + identifier + "\n";
    }

    // Schemes a and b give "x-scheme-handler/a;x-scheme-handler/b;".
    std::string mime_types;
    for (const auto& s : m_schemes) {
        mime_types += "x-scheme-handler/" + s + ";";
    }
    // %u makes the desktop pass the URL as a single argument, which matches deep_link_from_args
    // needing exactly one argument after the program path. NoDisplay keeps the entry out of menus.
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=" +
                        m_app->config().product_name +
                        "\n"
                        "Exec=" +
                        quote_exec_arg(exe) +
                        " %u\n"
                        "Terminal=false\n"
                        "NoDisplay=true\n" +
                        icon_line +
                        "MimeType=" +
                        mime_types + "\n";
    GError* raw = nullptr;
    if (!g_file_set_contents(file.get(), entry.c_str(), static_cast<gssize>(entry.size()), &raw)) {
        detail::g_error_ptr error(raw);
        return error->message;
    }

    // When the lookup by ID finds nothing, the entry is read from the file just written.
    detail::g_object_ptr<GDesktopAppInfo> info(g_desktop_app_info_new(desktop_id.c_str()));
    if (!info) {
        info =
            detail::g_object_ptr<GDesktopAppInfo>(g_desktop_app_info_new_from_filename(file.get()));
    }
    if (!info) {
        return "the desktop entry " + desktop_id + " cannot be read";
    }
    // Stops at the first scheme refused; schemes handled before it stay registered.
    for (const auto& s : m_schemes) {
        std::string type = "x-scheme-handler/" + s;
        raw = nullptr;
        if (!g_app_info_set_as_default_for_type(G_APP_INFO(info.get()), type.c_str(), &raw)) {
            detail::g_error_ptr error(raw);
            return error ? error->message : "the desktop refused the handler";
        }
    }
    return std::nullopt;
}

} // namespace shell
