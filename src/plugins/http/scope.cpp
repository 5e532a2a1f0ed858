#include "plugins/http/scope.hpp"

#include <charconv>
#include <curl/curl.h>
#include <stdexcept>

namespace shell {
namespace {

// ASCII-only, so the result never depends on the locale; bytes outside A to Z, UTF-8 bytes
// included, pass unchanged.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = ascii_lower(c);
    }
    return out;
}

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The authority ("user@host:port") of a URL or reference as it was written,
// or an empty view when it has none. Slashes and backslashes after the scheme
// are skipped however many there are, because the HTTP client's parser is as
// lenient; scanning a little too much only ever refuses, never admits.
std::string_view written_authority(std::string_view text) {
    std::size_t i = 0;
    bool has_scheme = false;
    if (!text.empty() && is_alpha(text[0])) {
        std::size_t j = 1;
        while (j < text.size() && (is_alpha(text[j]) || is_digit(text[j]) || text[j] == '+' ||
                                   text[j] == '-' || text[j] == '.')) {
            ++j;
        }
        if (j < text.size() && text[j] == ':') {
            has_scheme = true;
            i = j + 1;
        }
    }
    std::size_t slashes = 0;
    while (i < text.size() && (text[i] == '/' || text[i] == '\\')) {
        ++i;
        ++slashes;
    }
    // A reference without a scheme names a host only after "//".
    if (!has_scheme && slashes < 2) {
        return {};
    }
    // The authority ends at the first path, query or fragment delimiter, or at the end of the
    // text; callers then look for a '%' anywhere in it, userinfo included.
    std::size_t end = text.find_first_of("/\\?#", i);
    return text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
}

// An absent part and one that libcurl refuses to give both come back as an empty string; libcurl's
// copy is freed once it has been copied into the result.
std::string get_part(Curl_URL* h, CURLUPart part, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(h, part, &value, flags) != CURLUE_OK || value == nullptr) {
        return {};
    }
    std::string out(value);
    curl_free(value);
    return out;
}

// Only the result code counts, so a part that is present but empty is still reported as present.
bool has_part(Curl_URL* h, CURLUPart part) {
    char* value = nullptr;
    CURLUcode rc = curl_url_get(h, part, &value, 0);
    curl_free(value);
    return rc == CURLUE_OK;
}

// Accepts only a whole decimal number from 1 to 65535: "8080" gives 8080, while "0", "65536",
// "80x" or an empty text give nothing.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// Only http and https have a default, which is why url_pattern::parse refuses a pattern with any
// other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http") {
        return 80;
    }
    if (scheme == "https") {
        return 443;
    }
    return std::nullopt;
}

} // namespace

// ---- request_url -----------------------------------------------------------

void request_url::deleter::operator()(Curl_URL* h) const {
    curl_url_cleanup(h);
}

request_url::request_url(Curl_URL* handle, bool escaped_host)
    : m_handle(handle), m_escaped_host(escaped_host) {
    // The parser decodes a zone id out of the host; a zone only ever names a
    // local interface, which no allowlist entry does.
    if (m_handle && has_part(m_handle.get(), CURLUPART_ZONEID)) {
        m_escaped_host = true;
    }
}

// curl_url_dup gives a separate parsed handle, so each copy owns and frees its own; a null result
// is reported as out of memory.
request_url::request_url(const request_url& other)
    : m_handle(curl_url_dup(other.m_handle.get())), m_escaped_host(other.m_escaped_host) {
    if (!m_handle) {
        throw std::bad_alloc();
    }
}

// The copy is made before the move, so a failing copy throws while this object still holds its old
// handle.
request_url& request_url::operator=(const request_url& other) {
    if (this != &other) {
        request_url copy(other);
        *this = std::move(copy);
    }
    return *this;
}

request_url::~request_url() = default;

std::optional<request_url> request_url::parse(std::string_view text) {
    std::unique_ptr<Curl_URL, deleter> h(curl_url());
    if (!h) {
        throw std::bad_alloc();
    }
    std::string copy(text);
    // An embedded NUL is refused up front: c_str() would cut the text there, and libcurl would
    // parse only the part before it, a different URL from the one given.
    if (copy.find('\0') != std::string::npos ||
        curl_url_set(h.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    // The escaped flag is taken from the text as written, because after parsing the host no longer
    // shows its escapes.
    return request_url(h.release(), written_authority(text).find('%') != std::string_view::npos);
}

std::optional<request_url> request_url::resolve(std::string_view reference) const {
    std::unique_ptr<Curl_URL, deleter> h(curl_url_dup(handle()));
    if (!h) {
        throw std::bad_alloc();
    }
    std::string copy(reference);
    if (copy.find('\0') != std::string::npos ||
        curl_url_set(h.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    // A relative reference keeps this URL's host, and so its verdict; one
    // that names a host is judged by how it wrote it.
    std::string_view authority = written_authority(reference);
    bool escaped =
        authority.empty() ? m_escaped_host : authority.find('%') != std::string_view::npos;
    return request_url(h.release(), escaped);
}

std::string request_url::text() const {
    return get_part(handle(), CURLUPART_URL);
}

std::string request_url::scheme() const {
    // Lower-cased so that it compares equal to the lower-cased scheme stored in each pattern.
    return lower(get_part(handle(), CURLUPART_SCHEME));
}

std::string request_url::host() const {
    return get_part(handle(), CURLUPART_HOST);
}

std::uint16_t request_url::port() const {
    // CURLU_DEFAULT_PORT makes libcurl give the scheme's default when no port is written. A port
    // that cannot be read becomes 0, which equals no pattern port, though a pattern with port "*"
    // still admits it.
    return parse_port(get_part(handle(), CURLUPART_PORT, CURLU_DEFAULT_PORT)).value_or(0);
}

std::string request_url::origin() const {
    return scheme() + "://" + lower(host()) + ":" + std::to_string(port());
}

bool request_url::has_userinfo() const {
    return has_part(handle(), CURLUPART_USER) || has_part(handle(), CURLUPART_PASSWORD) ||
           has_part(handle(), CURLUPART_OPTIONS);
}

// ---- patterns ----------------------------------------------------------------

url_pattern url_pattern::parse(std::string_view text) {
    auto fail = [&text]() -> url_pattern {
        throw std::invalid_argument("malformed URL pattern: " + std::string(text));
    };
    auto sep = text.find("://");
    if (sep == std::string_view::npos) {
        return fail();
    }
    url_pattern p;
    p.scheme = lower(text.substr(0, sep));
    auto fallback = default_port(p.scheme);
    if (!fallback) {
        return fail();
    }
    std::string_view rest = text.substr(sep + 3);
    auto slash = rest.find('/');
    // Only "any path" is supported: the allowlist limits hosts, not paths.
    if (slash == std::string_view::npos || rest.substr(slash) != "/*") {
        return fail();
    }
    std::string_view authority = rest.substr(0, slash);
    std::string_view host = authority;
    std::string_view port;
    bool has_port = false;
    // A bracketed IPv6 literal keeps its brackets, as request_url::host reports it, and only a ':'
    // directly after ']' may start a port.
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return fail();
        }
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return fail();
            }
            has_port = true;
            port = after.substr(1);
        }
    } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        has_port = true;
        port = authority.substr(colon + 1);
    }
    // Userinfo, escapes, wildcards and path or query characters are refused in the host, so each
    // pattern names exactly one literal host.
    if (host.empty() || host.find_first_of("@%*/\\?# ") != std::string_view::npos) {
        return fail();
    }
    p.host = lower(host);
    if (!has_port) {
        // When no port is written, the scheme's default applies; a port of "*" leaves port empty,
        // so every port matches.
        p.port = fallback;
    } else if (port != "*") {
        p.port = parse_port(port);
        if (!p.port) {
            return fail();
        }
    }
    return p;
}

// ---- scope ---------------------------------------------------------------------

url_scope::url_scope(const std::vector<std::string>& patterns) {
    // Entries are parsed in order, and the first malformed one throws, so no scope gets built.
    for (const auto& text : patterns) {
        m_patterns.push_back(url_pattern::parse(text));
    }
}

bool url_scope::allows(const request_url& url) const {
    if (url.has_userinfo() || url.has_escaped_host()) {
        return false;
    }
    std::string scheme = url.scheme();
    // Lower-cased to compare with the lower-cased pattern hosts. Matching is exact, so a subdomain
    // of an allowed host does not match.
    std::string host = lower(url.host());
    std::uint16_t port = url.port();
    for (const auto& p : m_patterns) {
        if (p.scheme == scheme && p.host == host && (!p.port || *p.port == port)) {
            return true;
        }
    }
    return false;
}

std::string scope_refusal(std::string_view url) {
    return "url not allowed on the configured scope: " + std::string(url);
}

} // namespace shell
