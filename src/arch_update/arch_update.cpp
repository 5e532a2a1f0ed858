#include "arch_update/arch_update.hpp"

#include "arch_update/files.hpp"
#include "arch_update/unique_fd.hpp"
#include "shell/transfer_pace.hpp"
#include "shell/utf8.hpp"

#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace arch_update {
namespace {

const std::string feed_prefix = "Could not read the Arch update feed: ";
const std::string package_prefix = "Could not download the Arch package: ";
const std::string size_text = "Downloaded package size does not match the release feed";

struct curl_deleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using curl_ptr = std::unique_ptr<CURL, curl_deleter>;

curl_ptr handle(const std::string& url, const client& c) {
    curl_ptr h(curl_easy_init());
    if (!h) {
        return h;
    }
    curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h.get(), CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT_MS, long(c.timeout.count()));
    curl_easy_setopt(h.get(), CURLOPT_FAILONERROR, 1L);
    return h;
}

std::string describe(CURL* h, CURLcode code, const char* detail) {
    if (code == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        return "HTTP status " + std::to_string(status);
    }
    return detail && *detail ? std::string(detail) : std::string(curl_easy_strerror(code));
}

size_t collect_cb(char* data, size_t, size_t size, void* user) {
    auto* out = static_cast<std::string*>(user);
    if (out->size() + size > max_feed_bytes) {
        return 0;
    }
    out->append(data, size);
    return size;
}

struct copy_state {
    explicit copy_state(const shell::download_limits& limits)
        : pace(limits, shell::transfer_pace::clock::now()) {}

    int fd = -1;
    std::uint64_t expected = 0;
    std::uint64_t copied = 0;
    std::optional<std::string> failure;
    shell::transfer_pace pace;
};

// Called several times a second while data flows and about once a second
// while none does: a server that trickles is ended by the pace, not only
// one that falls silent.
int pace_cb(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* s = static_cast<copy_state*>(user);
    if (auto slow = s->pace.check(s->copied, s->expected, shell::transfer_pace::clock::now())) {
        s->failure = *slow;
        return 1;
    }
    return 0;
}

size_t copy_cb(char* data, size_t, size_t size, void* user) {
    auto* s = static_cast<copy_state*>(user);
    s->copied += size;
    // More bytes than the feed announced can only end in a mismatch; stop
    // at once instead of writing up to the whole body to disk first.
    if (s->copied > s->expected) {
        s->failure = size_text;
        return 0;
    }
    std::size_t left = size;
    while (left > 0) {
        ssize_t n = write(s->fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            s->failure = std::strerror(errno);
            return 0;
        }
        data += n;
        left -= std::size_t(n);
    }
    return size;
}

std::mutex& download_lock() {
    static std::mutex m;
    return m;
}

} // namespace

std::variant<client, std::string> make_client(std::string base) {
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK) {
        return std::string(curl_easy_strerror(init));
    }
    client c;
    c.base = std::move(base);
    while (!c.base.empty() && c.base.back() == '/') {
        c.base.pop_back();
    }
    return c;
}

std::variant<ArchRelease, std::string> fetch_release(const client& c) {
    curl_ptr h = handle(c.base + "/latest-arch.json", c);
    if (!h) {
        return feed_prefix + "the HTTP client could not start";
    }
    std::string body;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, long(c.timeout.count()));
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, collect_cb);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &body);
    CURLcode code = curl_easy_perform(h.get());
    if (code != CURLE_OK) {
        return feed_prefix + describe(h.get(), code, error);
    }
    auto decoded = decode_release(body);
    if (auto* failure = std::get_if<std::string>(&decoded)) {
        return feed_prefix + *failure;
    }
    auto& release = std::get<ArchRelease>(decoded);
    if (!valid_release(release, c.base)) {
        return std::string("Invalid Arch update feed");
    }
    return release;
}

std::variant<std::optional<ArchRelease>, std::string> find_newer_release(const client& c,
                                                                         std::string_view running) {
    auto fetched = fetch_release(c);
    if (auto* failure = std::get_if<std::string>(&fetched)) {
        return *failure;
    }
    auto& release = std::get<ArchRelease>(fetched);
    if (is_newer(release.version, running)) {
        return std::optional<ArchRelease>(release);
    }
    return std::optional<ArchRelease>{};
}

std::variant<std::filesystem::path, std::string>
download_into_partial(const std::filesystem::path& package, const client& c,
                      const ArchRelease& release, const std::filesystem::path& partial) {
    curl_ptr h = handle(release.url, c);
    if (!h) {
        return package_prefix + "the HTTP client could not start";
    }
    int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::string(std::strerror(errno));
    }
    unique_fd guard(fd);
    // The client's time-out bounds each wait for more data (below); a server
    // that sends a few bytes a second never makes one wait that long, so the
    // pace ends it: every window of the time-out must bring at least
    // 1 KiB/s (or the rest of the package), and the whole package must come
    // within two minutes plus its size at 4 KiB/s. A large package on a slow
    // line may take long, a trickle may not take for ever.
    long seconds = std::max<long>(1, long((c.timeout.count() + 999) / 1000));
    shell::download_limits limits;
    limits.window = std::chrono::seconds(seconds);
    copy_state state(limits);
    state.fd = fd;
    state.expected = release.bytes;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, copy_cb);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &state);
    // Each wait for more data is bounded, not the whole transfer: a large
    // package on a slow line may take long, a silent server may not.
    curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_TIME, seconds);
    curl_easy_setopt(h.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h.get(), CURLOPT_XFERINFOFUNCTION, pace_cb);
    curl_easy_setopt(h.get(), CURLOPT_XFERINFODATA, &state);
    CURLcode code = curl_easy_perform(h.get());
    if (state.failure) {
        return *state.failure;
    }
    if (code != CURLE_OK) {
        bool before_body = code == CURLE_COULDNT_CONNECT || code == CURLE_HTTP_RETURNED_ERROR ||
                           code == CURLE_COULDNT_RESOLVE_HOST ||
                           (code == CURLE_OPERATION_TIMEDOUT && state.copied == 0) ||
                           code == CURLE_TOO_MANY_REDIRECTS;
        std::string text = describe(h.get(), code, error);
        return before_body ? package_prefix + text : text;
    }
    if (state.copied != release.bytes) {
        return size_text;
    }
    // The data must be on disk before the name says the package is there.
    if (fsync(fd) != 0) {
        return std::string(std::strerror(errno));
    }
    if (auto bad = verify(partial, release)) {
        return *bad;
    }
    std::error_code ec;
    std::filesystem::rename(partial, package, ec);
    if (ec) {
        return ec.message();
    }
    return package;
}

std::variant<std::filesystem::path, std::string>
download_release(const client& c, const std::string& version,
                 const std::optional<std::filesystem::path>& folder) {
    std::lock_guard lock(download_lock());
    auto fetched = fetch_release(c);
    if (auto* failure = std::get_if<std::string>(&fetched)) {
        return *failure;
    }
    const auto& release = std::get<ArchRelease>(fetched);
    if (release.version != version) {
        return std::string("The available version changed. Check again.");
    }
    if (!folder) {
        return std::string("Downloads directory is unavailable");
    }
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) {
        return ec.message();
    }
    std::filesystem::path package = *folder / release.filename;
    struct stat st {};
    if (stat(package.c_str(), &st) == 0) {
        if (verify(package, release)) {
            return std::string(
                "A different file with this package name already exists in Downloads");
        }
        return package;
    }
    std::filesystem::path partial =
        *folder / (release.filename + "." + std::to_string(getpid()) + ".part");
    auto result = download_into_partial(package, c, release, partial);
    if (std::holds_alternative<std::string>(result)) {
        std::filesystem::remove(partial, ec);
    }
    return result;
}

std::string path_text(const std::filesystem::path& path) {
    return shell::to_valid_utf8(path.native());
}

} // namespace arch_update
