#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The capability grants of the plug-ins' commands: which "plugin:family|name"
// commands a page may call, from which windows, and the URL scope of the
// HTTP fetch commands.
class capability_set {
public:
    capability_set() = default;

    // Reads the generated grants document. Throws std::runtime_error on a
    // malformed document, so a broken build fails at start-up, not later.
    static capability_set from_json(const nlohmann::json& doc);

    // The permission check made before every plug-in command. A page may run
    // a plug-in command only when the command is granted, the calling window
    // is one the grants name and the page is the program's own embedded
    // content: this stops remote pages (the sign-in window, a frame, a page
    // navigated away from the app) from reaching native capabilities.
    // Returns the failure text, or nothing when the call is allowed.
    std::optional<std::string> check(std::string_view command, std::string_view window_label,
                                     std::string_view origin, std::string_view app_origin) const;

    // True for the windows that the grants name.
    bool holds_grants(std::string_view window_label) const {
        return m_windows.contains(window_label);
    }

    const std::vector<std::string>& http_scope() const { return m_http_scope; }

private:
    std::set<std::string, std::less<>> m_commands;
    std::set<std::string, std::less<>> m_windows;
    std::vector<std::string> m_http_scope;
};

} // namespace shell
