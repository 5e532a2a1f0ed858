#include "plugins/updater/release.hpp"

#include "plugins/updater/progress.hpp"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <curl/curl.h>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace shell::updater {
namespace {

// A server that does not accept the connection within this time is down.
constexpr long connect_timeout_ms = 10'000;
// A transfer that moves less than one byte a second for this long has
// stalled; it fails instead of hanging the panel.
constexpr long stall_seconds = 30;
// Large reads keep the transfer close to what the network gives.
constexpr long receive_buffer_bytes = 512 * 1024;
constexpr int max_redirects = 5;

struct curl_deleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using curl_ptr = std::unique_ptr<CURL, curl_deleter>;

curl_ptr new_handle(const std::string& url) {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!ready) {
        return nullptr;
    }
    curl_ptr c(curl_easy_init());
    if (!c) {
        return nullptr;
    }
    curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
    // Only web addresses: a manifest must not send the client to a file or
    // another protocol of the library's.
    curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c.get(), CURLOPT_MAXREDIRS, long{max_redirects});
    curl_easy_setopt(c.get(), CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
    curl_easy_setopt(c.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c.get(), CURLOPT_LOW_SPEED_TIME, stall_seconds);
    curl_easy_setopt(c.get(), CURLOPT_FAILONERROR, 1L);
    return c;
}

std::string describe(CURLcode code, const char* detail) {
    std::string text = detail && *detail ? detail : curl_easy_strerror(code);
    return text;
}

std::string os_text(int err) {
    return std::strerror(err);
}

int open_private(const std::string& dir) {
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
    // File systems without anonymous files: a private name, unlinked at once.
    std::string pattern = dir + "/.quorvane-release-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) {
        unlink(name.data());
    }
    return fd;
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Hashes the received bytes on a thread of its own, so that the digest of a
// large release costs no transfer time: BLAKE2b runs at about the speed of a
// loopback transfer, and done in line it would halve the throughput. At most
// `max_queued` pieces wait, which bounds the memory it holds.
class background_hash {
  public:
    background_hash() : m_thread([this] { run(); }) {}
    ~background_hash() { stop(); }
    background_hash(const background_hash&) = delete;
    background_hash& operator=(const background_hash&) = delete;

    void add(const char* data, std::size_t size) {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [this] { return m_queue.size() < max_queued; });
        std::vector<char> piece;
        if (!m_spare.empty()) {
            piece = std::move(m_spare.back());
            m_spare.pop_back();
        }
        piece.assign(data, data + size);
        m_queue.push_back(std::move(piece));
        m_ready.notify_one();
    }

    std::array<unsigned char, 64> finish() {
        stop();
        return m_digest.finish();
    }

  private:
    static constexpr std::size_t max_queued = 8;

    void stop() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ready.notify_one();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    void run() {
        for (;;) {
            std::vector<char> piece;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return m_done || !m_queue.empty(); });
                if (m_queue.empty()) {
                    return;
                }
                piece = std::move(m_queue.front());
                m_queue.pop_front();
            }
            m_room.notify_one();
            m_digest.update(piece.data(), piece.size());
            std::lock_guard lock(m_mutex);
            m_spare.push_back(std::move(piece));
        }
    }

    prehash m_digest;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<std::vector<char>> m_queue;
    std::vector<std::vector<char>> m_spare;
    bool m_done = false;
    std::thread m_thread;
};

struct transfer {
    explicit transfer(const download_limits& limits) : pace(limits, transfer_pace::clock::now()) {}

    CURL* curl = nullptr;
    int fd = -1;
    std::uint64_t cap = 0;
    std::uint64_t received = 0;
    bool started = false;
    std::optional<std::string> failure;
    background_hash digest;
    progress_throttle throttle{progress_throttle::clock::now()};
    transfer_pace pace;
    bool cancelled = false;
    const download_events* events = nullptr;

    void start() {
        if (started) {
            return;
        }
        started = true;
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        std::optional<std::uint64_t> total;
        if (length >= 0) {
            total = std::uint64_t(length);
        }
        if (events->started) {
            events->started(total);
        }
    }
};

size_t write_cb(char* data, size_t, size_t size, void* user) {
    auto* t = static_cast<transfer*>(user);
    t->start();
    t->received += size;
    if (t->received > t->cap) {
        t->failure = "the release is larger than the " + std::to_string(t->cap >> 20) +
                     " MiB that an update may have";
        return 0;
    }
    if (!write_all(t->fd, data, size)) {
        t->failure = "the release could not be stored: " + os_text(errno);
        return 0;
    }
    t->digest.add(data, size);
    if (auto chunk = t->throttle.add(size, progress_throttle::clock::now());
        chunk && t->events->progress) {
        t->events->progress(*chunk);
    }
    return size;
}

// Called several times a second while data flows and about once a second
// while none does, so the pace is watched even when nothing arrives.
int xfer_cb(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<transfer*>(user);
    if (t->events->cancelled && t->events->cancelled()) {
        t->cancelled = true;
        return 1;
    }
    std::uint64_t size = total > 0 ? std::min(std::uint64_t(total), t->cap) : t->cap;
    if (auto slow = t->pace.check(t->received, size, transfer_pace::clock::now())) {
        t->failure = *slow;
        return 1;
    }
    return 0;
}

size_t collect_cb(char* data, size_t, size_t size, void* user) {
    auto* out = static_cast<std::string*>(user);
    if (out->size() + size > max_manifest_bytes) {
        return 0;
    }
    out->append(data, size);
    return size;
}

} // namespace

private_file::~private_file() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

private_file& private_file::operator=(private_file&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            close(m_fd);
        }
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

std::variant<std::optional<release_offer>, std::string>
fetch_offer(const std::string& endpoint, std::string_view running,
            std::chrono::milliseconds timeout) {
    curl_ptr c = new_handle(endpoint);
    if (!c) {
        return std::string("the HTTP client could not start");
    }
    std::string body;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c.get(), CURLOPT_TIMEOUT_MS, long(timeout.count()));
    curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, collect_cb);
    curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &body);
    CURLcode code = curl_easy_perform(c.get());
    if (code != CURLE_OK) {
        return "Could not fetch the release manifest: " + describe(code, error);
    }
    return read_manifest(body, running);
}

std::optional<std::string> verify_file(int fd, const signature& sig, const public_key& key,
                                       const std::array<unsigned char, 64>& digest) {
    if (sig.prehashed) {
        return verify(key, sig, digest, {});
    }
    // The legacy form signs the whole file, so the check needs all of it;
    // mapped, it stays in the page cache rather than on the heap.
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return os_text(errno);
    }
    if (st.st_size == 0) {
        return verify(key, sig, digest, {});
    }
    void* map = mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
        return os_text(errno);
    }
    auto result = verify(key, sig, digest,
                         std::string_view(static_cast<const char*>(map), std::size_t(st.st_size)));
    munmap(map, std::size_t(st.st_size));
    return result;
}

std::optional<std::string> version_binding_failure(const release_offer& offer) {
    auto sig = parse_signature(offer.signature);
    if (!sig) {
        return std::string("The update's signature is malformed.");
    }
    auto version = signed_version(*sig);
    if (!version) {
        return "The update to version " + offer.version +
               " is refused: its signature names no version.";
    }
    // A tag may be written with a leading "v"; the manifest's is taken
    // without one too.
    std::string_view signed_text = *version;
    if (!signed_text.empty() && signed_text.front() == 'v') {
        signed_text.remove_prefix(1);
    }
    if (signed_text != offer.version) {
        return "The update to version " + offer.version +
               " is refused: its signature is for version " + *version + ".";
    }
    return std::nullopt;
}

std::variant<private_file, std::string>
download_release(const release_offer& offer, const public_key& key, const std::string& temp_dir,
                 const download_events& events, std::uint64_t cap, const download_limits& limits) {
    // The signature is read before a byte is fetched: a release signed by
    // another key, or one whose signed version is not the offered one, is
    // refused without downloading it.
    auto sig = parse_signature(offer.signature);
    if (!sig) {
        return std::string("The update's signature is malformed.");
    }
    if (sig->id != key.id) {
        return std::string("The update was signed with another key than this program trusts.");
    }
    if (auto bad = verify_comment(key, *sig)) {
        return "The update failed its signature check: " + *bad + ".";
    }
    if (auto bad = version_binding_failure(offer)) {
        return *bad;
    }
    curl_ptr c = new_handle(offer.url);
    if (!c) {
        return std::string("the HTTP client could not start");
    }
    private_file file(open_private(temp_dir));
    if (file.fd() < 0) {
        return "the release could not be stored: " + os_text(errno);
    }
    transfer t(limits);
    t.curl = c.get();
    t.fd = file.fd();
    t.cap = cap;
    t.events = &events;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c.get(), CURLOPT_BUFFERSIZE, receive_buffer_bytes);
    curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, write_cb);
    curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c.get(), CURLOPT_XFERINFOFUNCTION, xfer_cb);
    curl_easy_setopt(c.get(), CURLOPT_XFERINFODATA, &t);
    // A declared size past the cap is refused before the body comes.
    curl_easy_setopt(c.get(), CURLOPT_MAXFILESIZE_LARGE, curl_off_t(cap));
    // The transfer's pace watches the body; the library's own stall rule
    // would only repeat it with another text.
    curl_easy_setopt(c.get(), CURLOPT_LOW_SPEED_TIME, 0L);
    CURLcode code = curl_easy_perform(c.get());
    if (t.failure) {
        return "Could not download the update: " + *t.failure;
    }
    if (code == CURLE_FILESIZE_EXCEEDED) {
        return "Could not download the update: the release is larger than the " +
               std::to_string(cap >> 20) + " MiB that an update may have";
    }
    if (t.cancelled) {
        return std::string("The download was cancelled.");
    }
    if (code != CURLE_OK) {
        return "Could not download the update: " + describe(code, error);
    }
    t.start();
    auto digest = t.digest.finish();
    if (auto bad = verify_file(file.fd(), *sig, key, digest)) {
        return "The update failed its signature check: " + *bad + ".";
    }
    if (auto rest = t.throttle.flush(progress_throttle::clock::now()); rest && events.progress) {
        events.progress(*rest);
    }
    if (events.finished) {
        events.finished();
    }
    return file;
}

std::optional<std::string> install_release(int fd, const std::string& executable) {
    if (executable.empty() || executable.front() != '/') {
        return std::string("The update cannot be installed: the program's own path is unknown.");
    }
    std::string dir = executable.substr(0, executable.rfind('/'));
    if (dir.empty()) {
        dir = "/";
    }
    struct stat st {};
    mode_t mode = 0755;
    if (stat(executable.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    }
    std::string pattern = dir + "/.quorvane-update-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int out = mkostemp(name.data(), O_CLOEXEC);
    if (out < 0) {
        int err = errno;
        if (err == EACCES || err == EPERM || err == EROFS) {
            // No privilege escalation: a folder that this user cannot write
            // belongs to whoever installed the program, and so does updating it.
            return "The update cannot be installed: this user cannot write to " + dir +
                   ", where the program is installed. Update it the way it was installed, "
                   "for example with the system's package manager.";
        }
        return "The update cannot be installed in " + dir + ": " + os_text(err) + ".";
    }
    auto fail = [&](const std::string& what) -> std::optional<std::string> {
        int err = errno;
        close(out);
        unlink(name.data());
        return "The update cannot be installed: " + what + ": " + os_text(err) + ".";
    };
    if (lseek(fd, 0, SEEK_SET) != 0) {
        return fail("the downloaded release cannot be read");
    }
    std::vector<char> buffer(std::size_t{1} << 20);
    for (;;) {
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return fail("the downloaded release cannot be read");
        }
        if (n == 0) {
            break;
        }
        if (!write_all(out, buffer.data(), std::size_t(n))) {
            return fail("the new program file cannot be written");
        }
    }
    // The new file must be whole on disk before its name replaces the old
    // one, or a crash could leave a truncated program behind.
    if (fsync(out) != 0) {
        return fail("the new program file cannot be synced");
    }
    if (fchmod(out, mode) != 0) {
        return fail("the new program file's mode cannot be set");
    }
    if (close(out) != 0) {
        int err = errno;
        unlink(name.data());
        return "The update cannot be installed: " + os_text(err) + ".";
    }
    if (rename(name.data(), executable.c_str()) != 0) {
        int err = errno;
        unlink(name.data());
        return "The update cannot be installed: the program file cannot be replaced: " +
               os_text(err) + ".";
    }
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return std::nullopt;
}

} // namespace shell::updater
