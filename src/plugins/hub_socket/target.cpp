/*
 * Turns an address supplied by the page into the pieces a WebSocket connection needs. It accepts
 * the address only when its scheme plus authority match the configured hub origin, compared
 * without regard to ASCII case. read_hub_url checks, in this order: a hub is configured, the
 * scheme, stray bytes, a fragment, a user part, then the origin. Only after all of these pass does
 * it split the authority into host and port and take the rest as the request target. Every refusal
 * goes through refused, so each reason reaches the caller behind the same prefix.
 */
#include "plugins/hub_socket/target.hpp"

#include "shell/text.hpp"

namespace hub_socket {
namespace {

target_failure refused(std::string_view why) {
    return {"hub socket refused: " + std::string(why)};
}

} // namespace

std::variant<socket_target, target_failure> read_hub_url(std::string_view url,
                                                         std::string_view hub_origin) {
    // Checked first so that a missing configuration gets its own reason rather than falling
    // through to "not the hub's origin".
    if (hub_origin.empty()) {
        return refused("no hub is configured");
    }
    socket_target t;
    std::string_view rest;
    if (url.starts_with("wss://")) {
        t.secure = true;
        rest = url.substr(6);
    } else if (url.starts_with("ws://")) {
        rest = url.substr(5);
    } else {
        return refused("not a ws or wss address");
    }
    // The scan covers the whole address, scheme included, not just rest.
    for (char c : url) {
        // Control characters and spaces would reach the request line.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            return refused("the address holds spaces or control characters");
        }
    }
    if (url.find('#') != std::string_view::npos) {
        return refused("the address has a fragment");
    }
    auto end = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, end);
    if (authority.find('@') != std::string_view::npos) {
        return refused("the address names a user");
    }
    std::string origin = std::string(t.secure ? "wss://" : "ws://") + std::string(authority);
    // The origin text is compared as written apart from case. A host "Hub" matches "hub", but an
    // explicit ":80" on only one side makes them differ.
    if (authority.empty() || shell::ascii_lower(origin) != shell::ascii_lower(hub_origin)) {
        return refused("not the hub's origin");
    }
    t.authority = std::string(authority);
    // The last colon counts as the port separator only outside brackets or after ']'. So
    // "[::1]:9000" gives port 9000, while "[::1]" keeps the default port.
    auto colon = authority.rfind(':');
    bool bracketed = authority.starts_with('[');
    if (colon != std::string_view::npos && (!bracketed || colon > authority.find(']'))) {
        std::string_view digits = authority.substr(colon + 1);
        unsigned port = 0;
        // At most five digits keeps the running value far below unsigned overflow before the range
        // check, which then refuses 0 and anything above 65535.
        if (digits.empty() || digits.size() > 5) {
            return refused("bad port");
        }
        for (char c : digits) {
            if (c < '0' || c > '9') {
                return refused("bad port");
            }
            port = port * 10 + unsigned(c - '0');
        }
        if (port == 0 || port > 65535) {
            return refused("bad port");
        }
        t.port = static_cast<std::uint16_t>(port);
        authority = authority.substr(0, colon);
    } else {
        t.port = t.secure ? 443 : 80;
    }
    // The brackets are stripped only for host. The authority keeps them for the Host header, and
    // "[::1]x" fails here because it does not end in ']'.
    if (bracketed) {
        if (!authority.ends_with(']')) {
            return refused("bad host");
        }
        authority = authority.substr(1, authority.size() - 2);
    }
    t.host = std::string(authority);
    t.resource = end == std::string_view::npos ? "/" : std::string(rest.substr(end));
    if (t.resource.front() == '?') {
        t.resource.insert(0, "/");
    }
    return t;
}

} // namespace hub_socket
