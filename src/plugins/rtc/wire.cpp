#include "plugins/rtc/wire.hpp"

#include "shell/text.hpp"

#include <array>
#include <vector>

namespace rtc::wire {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

using shell::trim;

// Credentials go into the userinfo part of a URI; every character outside
// the unreserved set is escaped so a ':' or '@' in a password cannot move
// the host.
std::string percent_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                     u == '-' || u == '.' || u == '_' || u == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

// The host-and-port part of an ICE server URL ("stun:host:port" or
// "turn:host:port?transport=udp"), refused when it could smuggle another
// URI part in.
std::optional<std::string> address_part(std::string_view rest) {
    if (rest.empty() || rest.find_first_of("@/ \t\r\n") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(rest);
}

template <std::size_t N>
std::string_view name_at(const std::array<std::string_view, N>& names, int value,
                         std::string_view fallback) {
    if (value < 0 || static_cast<std::size_t>(value) >= N) {
        return fallback;
    }
    return names[static_cast<std::size_t>(value)];
}

} // namespace

std::optional<std::string> read_ice_servers(const nlohmann::json& value, ice_servers& out) {
    out = {};
    if (value.is_null()) {
        return std::nullopt;
    }
    if (!value.is_array()) {
        return "iceServers must be a list";
    }
    for (const auto& server : value) {
        if (!server.is_object() || !server.contains("urls")) {
            return "every ICE server needs urls";
        }
        std::vector<std::string> urls;
        const auto& given = server["urls"];
        if (given.is_string()) {
            urls.push_back(given.get<std::string>());
        } else if (given.is_array()) {
            for (const auto& u : given) {
                if (!u.is_string()) {
                    return "ICE server urls must be texts";
                }
                urls.push_back(u.get<std::string>());
            }
        } else {
            return "ICE server urls must be a text or a list of texts";
        }
        // Credentials are texts; an absent or null one leaves the TURN
        // addresses of this entry without credentials.
        std::string username;
        std::string credential;
        for (auto [key, into] : {std::pair{"username", &username}, {"credential", &credential}}) {
            auto it = server.find(key);
            if (it == server.end() || it->is_null()) {
                continue;
            }
            if (!it->is_string()) {
                return std::string("ICE server ") + key + " must be a text";
            }
            *into = it->get<std::string>();
        }
        for (const auto& url : urls) {
            std::string_view u = url;
            if (starts_with(u, "stun:")) {
                auto addr = address_part(u.substr(5));
                if (addr && !out.stun) {
                    out.stun = "stun://" + *addr;
                }
            } else if (starts_with(u, "turn:") || starts_with(u, "turns:")) {
                bool secure = starts_with(u, "turns:");
                auto addr = address_part(u.substr(secure ? 6 : 5));
                if (addr && !username.empty() && !credential.empty()) {
                    out.turn.push_back(std::string(secure ? "turns://" : "turn://") +
                                       percent_encode(username) + ":" + percent_encode(credential) +
                                       "@" + *addr);
                }
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> candidate_line(std::string_view text) {
    text = trim(text);
    if (text.find_first_of("\r\n") != std::string_view::npos) {
        return std::nullopt;
    }
    if (starts_with(text, "a=")) {
        text.remove_prefix(2);
    }
    if (!starts_with(text, "candidate:")) {
        return std::nullopt;
    }
    return std::string(text);
}

std::string_view connection_state_name(int value) {
    static constexpr std::array<std::string_view, 6> names = {
        "new", "connecting", "connected", "disconnected", "failed", "closed"};
    return name_at(names, value, "closed");
}

std::string_view ice_connection_state_name(int value) {
    static constexpr std::array<std::string_view, 7> names = {
        "new", "checking", "connected", "completed", "failed", "disconnected", "closed"};
    return name_at(names, value, "closed");
}

std::string_view signaling_state_name(int value) {
    static constexpr std::array<std::string_view, 6> names = {"stable",
                                                              "closed",
                                                              "have-local-offer",
                                                              "have-remote-offer",
                                                              "have-local-pranswer",
                                                              "have-remote-pranswer"};
    return name_at(names, value, "closed");
}

std::string_view gathering_state_name(int value) {
    static constexpr std::array<std::string_view, 3> names = {"new", "gathering", "complete"};
    return name_at(names, value, "new");
}

std::optional<int> sdp_type_value(std::string_view name) {
    if (name == "offer") {
        return 1;
    }
    if (name == "pranswer") {
        return 2;
    }
    if (name == "answer") {
        return 3;
    }
    if (name == "rollback") {
        return 4;
    }
    return std::nullopt;
}

std::string_view sdp_type_name(int value) {
    static constexpr std::array<std::string_view, 5> names = {"", "offer", "pranswer", "answer",
                                                              "rollback"};
    return name_at(names, value, "");
}

std::optional<int> direction_value(std::string_view name) {
    if (name == "inactive") {
        return 1;
    }
    if (name == "sendonly") {
        return 2;
    }
    if (name == "recvonly") {
        return 3;
    }
    if (name == "sendrecv") {
        return 4;
    }
    return std::nullopt;
}

std::string offer_without_bundle_only(std::string_view sdp) {
    // Sections by the lines that start them; a line keeps its own ending.
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < sdp.size();) {
        std::size_t end = sdp.find('\n', at);
        end = end == std::string_view::npos ? sdp.size() : end + 1;
        lines.push_back(sdp.substr(at, end - at));
        at = end;
    }
    auto bare = [](std::string_view line) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        return line;
    };
    std::string out;
    out.reserve(sdp.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (!line.starts_with("m=")) {
            out += line;
            continue;
        }
        std::size_t end = i + 1;
        bool bundle_only = false;
        for (; end < lines.size() && !lines[end].starts_with("m="); ++end) {
            bundle_only = bundle_only || bare(lines[end]) == "a=bundle-only";
        }
        std::size_t kind_end = line.find(' ');
        if (bundle_only && kind_end != std::string_view::npos &&
            line.substr(kind_end).starts_with(" 0 ")) {
            out += line.substr(0, kind_end);
            out += " 9 ";
            out += line.substr(kind_end + 3);
        } else {
            out += line;
            bundle_only = false;
        }
        for (std::size_t j = i + 1; j < end; ++j) {
            if (!(bundle_only && bare(lines[j]) == "a=bundle-only")) {
                out += lines[j];
            }
        }
        i = end - 1;
    }
    return out;
}

} // namespace rtc::wire
