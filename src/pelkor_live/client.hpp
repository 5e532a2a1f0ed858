#pragma once

// The one HTTP client of the live commands, shared by every request to the
// live server so that its connections are reused. Built on first use and
// never rebuilt: a build failure is remembered for the life of the process.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pelkor_live {

// Every request ends within this time unless it sets its own.
inline constexpr std::chrono::milliseconds default_time_limit{15'000};

// The answer head as far as the live commands read it.
struct response_head {
    long status = 0;
    // The first of each (names in any case), trimmed of surrounding blanks.
    std::optional<std::string> location;
    std::optional<std::string> id;
    std::optional<std::string> content_type;
    // The declared body length, when the answer declares one.
    std::optional<std::uint64_t> content_length;
};

// What to do with an answer once its head has arrived.
enum class head_verdict { read_body, drop_body };

struct request {
    std::string method;
    // Origin plus path; the origin is the live server's and fixed at build.
    std::string url;
    std::string user;
    std::string password;
    std::optional<std::string> content_type;
    std::optional<std::string> body;
    std::chrono::milliseconds time_limit = default_time_limit;
    // Bytes of the body kept at most; reading stops at this bound.
    std::size_t body_limit = 0;
    // Looks at the head before any byte of the body is read.
    std::function<head_verdict(const response_head&)> on_head;
};

struct response {
    // False when the request could not be sent or no head arrived.
    bool head_complete = false;
    response_head head;
    // False when the body was wanted but could not be read to its end.
    bool body_complete = false;
    // True when the body was larger than the request's bound (reading
    // stopped there).
    bool body_over_limit = false;
    std::string body;
};

class client {
  public:
    ~client();
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    // Sends one request and waits for its answer. Redirects are never
    // followed; the password travels only as basic authentication, and only
    // to an https origin or to http on this machine. Any thread.
    response send(const request& r) const;

    struct impl;

  private:
    explicit client(std::unique_ptr<impl> i);
    friend std::variant<std::shared_ptr<const client>, std::string> shared_client();
    std::unique_ptr<impl> m_impl;
};

// The process-wide client, or the text of its remembered build failure
// ("Live connection unavailable"). Concurrent first callers wait for one
// build. Any thread.
std::variant<std::shared_ptr<const client>, std::string> shared_client();

// True for an origin the token may travel to: https, or http to a loopback
// address (127.0.0.0/8, ::1, localhost).
bool credential_origin(std::string_view url);

} // namespace pelkor_live
