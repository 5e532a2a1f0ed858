/*
 * Provides one command, "open", which takes the string argument `path` and passes it to GIO's
 * default handler for the address. It accepts the address only when its scheme is http or https
 * and it holds no space, tab or line break. Every failure rejects the call with a message; success
 * resolves with null.
 */
#include "plugins/opener/opener.hpp"

#include "plugins/deep_link/deep_link_args.hpp"
#include "shell/detail/gobject_ptr.hpp"

#include <gio/gio.h>

namespace shell {

std::map<std::string, plugin_command> opener_plugin::commands() {
    return {{"open", [](const invocation& inv, const responder& r) {
                 // An absent key reads as null, which then fails the string check like any other
                 // non-string.
                 const json& path = inv.args.contains("path") ? inv.args["path"] : json();
                 if (!path.is_string()) {
                     r.reject("invalid args `path` for command `open`: expected a string");
                     return;
                 }
                 std::string url = path.get<std::string>();
                 // Only web addresses: a file path or another scheme would let
                 // page data start programs or open local files.
                 auto scheme = url_scheme(url);
                 if (!scheme || (*scheme != "http" && *scheme != "https") ||
                     url.find_first_of(" \t\r\n") != std::string::npos) {
                     r.reject("Only http and https addresses can be opened");
                     return;
                 }
                 // A GError from the launch is owned by g_error_ptr for the rest of the branch.
                 // Its message becomes the rejection, with a fixed text when no error was set.
                 GError* raw = nullptr;
                 if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
                     detail::g_error_ptr error(raw);
                     r.reject(error ? error->message : "the address could not be opened");
                     return;
                 }
                 r.resolve(nullptr);
             }}};
}

} // namespace shell
