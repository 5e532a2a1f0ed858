#include "pelkor_live/config.hpp"

#include "pelkor_live/texts.hpp"
#include "shell/bounded_json.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelkor_live {
namespace {

using nlohmann::json;

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::optional<std::string> home_folder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home);
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return std::string(found->pw_dir);
    }
    return std::nullopt;
}

// Closes a descriptor when the reading ends, however it ends.
struct fd_holder {
    int fd;
    ~fd_holder() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// The object {"token": string} and nothing else. The JSON reader would keep
// the last of two equal keys, so a key given twice is refused: a repeated
// "token" must not let a second value hide behind the first.
std::optional<std::string> token_of(const std::string& bytes) {
    auto read = shell::read_json(bytes, {max_config_bytes, shell::max_json_depth, true});
    if (!std::holds_alternative<json>(read)) {
        return std::nullopt;
    }
    const json& doc = std::get<json>(read);
    if (!doc.is_object() || doc.size() != 1) {
        return std::nullopt;
    }
    auto it = doc.find("token");
    if (it == doc.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

} // namespace

bool valid_token(std::string_view token) {
    if (token.size() != 64) {
        return false;
    }
    for (char c : token) {
        if (!is_hex(c)) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> config_folder(std::string_view identifier) {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and
    // is ignored, as the desktop's other programs ignore it.
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (auto home = home_folder()) {
        base = *home + "/.config";
    } else {
        return std::nullopt;
    }
    return base + "/" + std::string(identifier);
}

config_result read_config_file(const std::string& path) {
    // Opened without blocking and read only when it is a regular file: a
    // FIFO or a link to a device put in its place must neither hang the
    // caller (the query runs on the main thread) nor feed it without end.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return errno == ENOENT ? config_result::none()
                               : config_result::failure(configuration_unavailable);
    }
    fd_holder holder{fd};
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return config_result::failure(configuration_unavailable);
    }
    // One byte past the limit tells a file that is too large without reading
    // the rest of it.
    std::string bytes(max_config_bytes + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return config_result::failure(configuration_unavailable);
        }
        if (n == 0) {
            break;
        }
        got += std::size_t(n);
    }
    if (got > max_config_bytes) {
        return config_result::failure(invalid_configuration);
    }
    bytes.resize(got);
    auto token = token_of(bytes);
    if (!token || !valid_token(*token)) {
        return config_result::failure(invalid_configuration);
    }
    return config_result::token(std::move(*token));
}

config_result read_config(std::string_view identifier) {
    auto folder = config_folder(identifier);
    if (!folder) {
        return config_result::failure(configuration_unavailable);
    }
    return read_config_file(*folder + "/" + std::string(config_file_name));
}

} // namespace pelkor_live
