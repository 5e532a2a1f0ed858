/*
 * Builds Content-Security-Policy strings from a JSON deployment profile. It also gives the hub's
 * WebSocket origin and recognises the recognition worker's asset key. policy_with_scripts is the
 * shared builder. It walks the fixed service keys and keeps each value that plain_origin accepts,
 * adding both that origin and its ws/wss twin to connect-src. An imageStorage value that passes
 * is_plain_host widens img-src. The two public policy functions differ only in the script-src text
 * they pass. hub_socket_origin runs the same validation, so the origin it returns is one that
 * connect-src also lists.
 */
#include "shell/policy.hpp"

#include <string_view>
#include <vector>

namespace shell {
namespace {

// The service origins of the deployment profile that the page talks to.
constexpr std::string_view service_keys[] = {"core",     "signIn", "hub",
                                             "workshop", "live",   "release"};

// Admits only ASCII letters, digits and '.', '-', ':', '[' and ']'. That covers host names, ports
// and bracketed IPv6 literals, but never '/', whitespace, ';', quotes or '*'.
bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == ':' || c == '[' || c == ']';
}

// "scheme://host[:port]" with nothing else, or empty: a value with a path,
// spaces or semicolons would change the policy's meaning.
std::string plain_origin(const nlohmann::json& value, std::string_view& scheme) {
    if (!value.is_string()) {
        return {};
    }
    const std::string& text = value.get_ref<const std::string&>();
    for (std::string_view s : {std::string_view("https"), std::string_view("http")}) {
        std::string prefix = std::string(s) + "://";
        if (text.starts_with(prefix) && text.size() > prefix.size()) {
            for (char c : std::string_view(text).substr(prefix.size())) {
                if (!is_host_char(c)) {
                    return {};
                }
            }
            scheme = s;
            return text;
        }
    }
    return {};
}

bool is_plain_host(const nlohmann::json& value) {
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
        return false;
    }
    for (char c : value.get_ref<const std::string&>()) {
        // ':' is refused here even though is_host_char allows it, so imageStorage must be a bare
        // host with no port or scheme.
        if (!is_host_char(c) || c == ':') {
            return false;
        }
    }
    return true;
}

// The WebSocket origin on the same host and port as an http(s) origin.
std::string socket_origin(const std::string& origin, std::string_view scheme) {
    return (scheme == "https" ? "wss" : "ws") + origin.substr(scheme.size());
}

std::string policy_with_scripts(const nlohmann::json& deployment, std::string_view scripts) {
    std::string connect = "'self'";
    if (deployment.is_object()) {
        // Missing keys and values that are not plain origins are skipped without error. An origin
        // repeated under two keys is appended twice.
        for (std::string_view key : service_keys) {
            auto it = deployment.find(std::string(key));
            if (it == deployment.end()) {
                continue;
            }
            std::string_view scheme;
            std::string origin = plain_origin(*it, scheme);
            if (origin.empty()) {
                continue;
            }
            // The robot link's WebSocket runs on the same host and port.
            connect += " " + origin + " " + socket_origin(origin, scheme);
        }
    }
    std::string images = "'self' data: blob:";
    if (deployment.is_object() && deployment.contains("imageStorage") &&
        is_plain_host(deployment["imageStorage"])) {
        const std::string& domain = deployment["imageStorage"].get_ref<const std::string&>();
        images += " https://" + domain + " https://*." + domain;
    }
    return "default-src 'self'; "
           "script-src " +
           std::string(scripts) +
           "; "
           "worker-src 'self' blob:; "
           "style-src 'self' 'unsafe-inline'; "
           "font-src 'self' data:; "
           "img-src " +
           images +
           "; "
           "media-src 'self' blob: data: mediastream:; "
           "connect-src " +
           connect +
           "; "
           "object-src 'none'; "
           "base-uri 'none'";
}

} // namespace

std::string content_security_policy(const nlohmann::json& deployment) {
    return policy_with_scripts(deployment, "'self' 'wasm-unsafe-eval'");
}

std::string worker_content_security_policy(const nlohmann::json& deployment) {
    return policy_with_scripts(deployment, "'self' 'wasm-unsafe-eval' 'unsafe-eval'");
}

std::string hub_socket_origin(const nlohmann::json& deployment) {
    // Returns empty when the profile is not an object, has no "hub", or its hub fails
    // plain_origin.
    if (!deployment.is_object() || !deployment.contains("hub")) {
        return {};
    }
    std::string_view scheme;
    std::string origin = plain_origin(deployment["hub"], scheme);
    return origin.empty() ? std::string() : socket_origin(origin, scheme);
}

bool is_recognition_worker(std::string_view key) {
    constexpr std::string_view prefix = "/assets/vision.worker-";
    constexpr std::string_view suffix = ".js";
    // The length test requires a non-empty hash: "/assets/vision.worker-ab12.js" passes, while
    // "/assets/vision.worker-.js" fails. The '/' search after the prefix rejects any nested path.
    return key.size() > prefix.size() + suffix.size() && key.starts_with(prefix) &&
           key.ends_with(suffix) && key.find('/', prefix.size()) == std::string_view::npos;
}

} // namespace shell
