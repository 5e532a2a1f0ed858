#pragma once

// The URL scope of the HTTP fetch plug-in: which addresses the page may have
// the native HTTP client call. The check and the transfer share one parsed
// URL, so the host that was checked is the host that is contacted.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// libcurl's parsed-URL handle (CURLU), declared here so that users of this
// header need not see the libcurl headers.
struct Curl_URL;

namespace shell {

// One absolute URL parsed by the HTTP client's own URL parser. Copies are
// independent. Any thread; one object is not shared between threads.
class request_url {
  public:
    // Parses an absolute URL, or gives nothing when the HTTP client cannot.
    static std::optional<request_url> parse(std::string_view text);

    request_url(const request_url& other);
    request_url& operator=(const request_url& other);
    request_url(request_url&&) noexcept = default;
    request_url& operator=(request_url&&) noexcept = default;
    ~request_url();

    // Resolves a reference (absolute or relative, as a redirect's Location
    // names it) against this URL, or gives nothing when it cannot be parsed.
    std::optional<request_url> resolve(std::string_view reference) const;

    // The whole URL as the HTTP client will request it.
    std::string text() const;
    // The scheme, lower-cased.
    std::string scheme() const;
    // The host as parsed, brackets kept around an IPv6 literal.
    std::string host() const;
    // The port, the scheme's default when the URL names none.
    std::uint16_t port() const;
    // Scheme, lower-cased host and port: two URLs with equal origins reach the
    // same server.
    std::string origin() const;
    // True when the URL carries a user name, password or login options.
    bool has_userinfo() const;
    // True when the host was written with percent escapes or names an IPv6
    // zone; the parser decodes both, so the text no longer shows them.
    bool has_escaped_host() const { return m_escaped_host; }

    // The parsed handle, for the transfer. Owned by this object.
    Curl_URL* handle() const { return m_handle.get(); }

  private:
    struct deleter {
        void operator()(Curl_URL* h) const;
    };
    request_url(Curl_URL* handle, bool escaped_host);

    std::unique_ptr<Curl_URL, deleter> m_handle;
    bool m_escaped_host = false;
};

// One entry of the allowlist: "scheme://host/*" admits the scheme's default
// port only, "scheme://host:port/*" that port and "scheme://host:*/*" any
// port; every path, query and fragment passes.
struct url_pattern {
    std::string scheme;
    std::string host;
    // Nothing admits every port.
    std::optional<std::uint16_t> port;

    // Throws std::invalid_argument for a text that is not such a pattern.
    static url_pattern parse(std::string_view text);
};

// The allowlist of the HTTP fetch commands. Read-only once built, so any
// thread may check against it at the same time.
class url_scope {
  public:
    url_scope() = default;
    // Throws std::invalid_argument when an entry is malformed, so a broken
    // build fails at start-up instead of refusing or admitting by accident.
    explicit url_scope(const std::vector<std::string>& patterns);

    // True when the URL matches one entry. A URL with a user name or password
    // is always refused: "https://allowed.host@elsewhere/" reads as the
    // allowed host to a person but reaches elsewhere. Escaped hosts are
    // refused too, since a reader cannot tell where they point.
    bool allows(const request_url& url) const;

  private:
    std::vector<url_pattern> m_patterns;
};

// The failure text of a fetch to an address outside the scope.
std::string scope_refusal(std::string_view url);

} // namespace shell
