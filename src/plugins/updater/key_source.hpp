#pragma once

// Where the self-updater's trusted key comes from.

#include <optional>
#include <string>
#include <string_view>

namespace shell::updater {

// The environment variable that names the key of a loopback release server.
inline constexpr const char* loopback_key_variable = "QUORVANE_UPDATER_PUBKEY";

// The key to verify releases with: the deployment's key when it has one.
// Without one, only a release endpoint on this machine's loopback (the
// stand-in release server of a development run, which makes its key when it
// starts) may name its key through the environment; any other endpoint gets
// no key, and the updater then refuses every offer. Any thread; pure.
std::optional<std::string> trusted_key_text(std::string_view configured, std::string_view endpoint,
                                            const char* environment_value);

// True for an http or https address whose host is 127.0.0.1, [::1] or
// localhost. Any thread; pure.
bool is_loopback_endpoint(std::string_view url);

} // namespace shell::updater
