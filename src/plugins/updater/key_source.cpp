#include "plugins/updater/key_source.hpp"

namespace shell::updater {

bool is_loopback_endpoint(std::string_view url) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (url.substr(0, scheme.size()) != scheme) {
            continue;
        }
        std::string_view rest = url.substr(scheme.size());
        std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
        // User information could make "127.0.0.1@elsewhere" look local.
        if (authority.find('@') != std::string_view::npos) {
            return false;
        }
        std::string_view host = authority;
        if (!host.empty() && host.front() == '[') {
            host = host.substr(0, host.find(']') + 1);
        } else {
            host = host.substr(0, host.find(':'));
        }
        return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
    }
    return false;
}

std::optional<std::string> trusted_key_text(std::string_view configured, std::string_view endpoint,
                                            const char* environment_value) {
    if (!configured.empty()) {
        return std::string(configured);
    }
    if (is_loopback_endpoint(endpoint) && environment_value && *environment_value) {
        return std::string(environment_value);
    }
    return std::nullopt;
}

} // namespace shell::updater
