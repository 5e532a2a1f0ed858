#pragma once

// The live configuration: the file "pelkor-live.json" in the program's
// configuration folder, holding one object {"token": <64 hex digits>}. It is
// put in place outside the program, never written by it, and read anew on
// every call, so adding or removing it takes effect without a restart.

#include <optional>
#include <string>
#include <string_view>

namespace pelkor_live {

inline constexpr std::string_view config_file_name = "pelkor-live.json";
// The largest accepted file, in bytes (inclusive).
inline constexpr std::size_t max_config_bytes = 1024;

// One reading of the configuration: a token, no configuration (no file), or
// the failure text.
struct config_result {
    enum class kind { token, none, failure };
    kind outcome = kind::none;
    // The token as stored (case kept) or the failure text.
    std::string value;

    static config_result token(std::string t) { return {kind::token, std::move(t)}; }
    static config_result none() { return {kind::none, {}}; }
    static config_result failure(std::string_view text) {
        return {kind::failure, std::string(text)};
    }
};

// The user's configuration directory (XDG_CONFIG_HOME when it is an absolute
// path, else ".config" in the home folder) joined with `identifier`, or
// nothing when no home folder can be named. Any thread.
std::optional<std::string> config_folder(std::string_view identifier);

// Reads the configuration file at `path`. Any thread; blocks only on the
// file system, never on a reader or writer at the other end of the path.
config_result read_config_file(const std::string& path);

// Reads the configuration of the program with `identifier`. Any thread.
config_result read_config(std::string_view identifier);

// True for exactly 64 hexadecimal digits of either case.
bool valid_token(std::string_view token);

} // namespace pelkor_live
