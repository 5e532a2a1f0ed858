/*
 * Reads the grant sets once from the generated document and then answers the check made before
 * each plug-in command; a call passes only when the command and the window are both granted and
 * the page's origin equals the program's own.
 */
#include "grants.hpp"

#include <stdexcept>

namespace shell {

capability_set capability_set::from_json(const nlohmann::json& doc) {
    capability_set set;
    try {
        for (const auto& w : doc.at("windows")) {
            set.m_windows.insert(w.get<std::string>());
        }
        for (const auto& p : doc.at("permissions")) {
            set.m_commands.insert(p.get<std::string>());
        }
        // "windows" and "permissions" are required, so a missing one throws inside the try;
        // "httpScope" may be absent, leaving the scope empty.
        if (doc.contains("httpScope")) {
            for (const auto& u : doc.at("httpScope")) {
                set.m_http_scope.push_back(u.get<std::string>());
            }
        }
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("malformed capability grants: ") + e.what());
    }
    return set;
}

std::optional<std::string> capability_set::check(std::string_view command,
                                                 std::string_view window_label,
                                                 std::string_view origin,
                                                 std::string_view app_origin) const {
    // An empty app_origin denies every call, even when origin is empty too, so two unset origins
    // never count as a match.
    bool allowed = m_commands.contains(command) && m_windows.contains(window_label) &&
                   !app_origin.empty() && origin == app_origin;
    if (allowed) {
        return std::nullopt;
    }
    return "Command " + std::string(command) + " not allowed by ACL";
}

} // namespace shell
