#include "pelkor_live/client.hpp"

#include "pelkor_live/texts.hpp"
#include "shell/text.hpp"

#include <array>
#include <curl/curl.h>
#include <mutex>

namespace pelkor_live {
namespace {

// A connection that takes longer than this to open is not coming.
constexpr long connect_limit_ms = 10'000;

using shell::trim;

bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "[::1]" || host == "::1") {
        return true;
    }
    if (!host.starts_with("127.")) {
        return false;
    }
    // Four decimal parts, the first 127.
    int dots = 0;
    int digits = 0;
    for (char c : host) {
        if (c == '.') {
            if (digits == 0) {
                return false;
            }
            ++dots;
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < 3) {
            ++digits;
        } else {
            return false;
        }
    }
    return dots == 3 && digits > 0;
}

struct transfer {
    const request* req = nullptr;
    response* out = nullptr;
    bool in_head = true;
    bool want_body = false;
    // Set when the transfer was ended on purpose (a refused head, a full
    // bound), so that its abort is not a failed request.
    bool stopped = false;
};

std::size_t header_cb(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<transfer*>(user);
    std::size_t length = size * count;
    if (!t->in_head) {
        return length;
    }
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    response_head& h = t->out->head;
    if (line.starts_with("HTTP/")) {
        // A new status line: an interim answer's headers are dropped.
        h = response_head{};
        auto sp = line.find(' ');
        if (sp != std::string_view::npos) {
            long status = 0;
            for (char c : line.substr(sp + 1, 3)) {
                status = (c >= '0' && c <= '9') ? status * 10 + (c - '0') : 0;
            }
            h.status = status;
        }
        return length;
    }
    if (line.empty()) {
        if (h.status < 200) {
            return length;
        }
        t->in_head = false;
        t->out->head_complete = true;
        head_verdict verdict = t->req->on_head ? t->req->on_head(h) : head_verdict::drop_body;
        t->want_body = verdict == head_verdict::read_body;
        if (!t->want_body && !(h.content_length && *h.content_length == 0) && h.status != 204 &&
            h.status != 304) {
            // A body nobody reads is not waited for: the answer is complete
            // with its head, so the transfer ends here rather than at the
            // body's first byte, which a server may never send. An answer
            // known to be empty ends by itself and keeps its connection.
            t->stopped = true;
            return 0;
        }
        return length;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return length;
    }
    std::string name = shell::ascii_lower(trim(line.substr(0, colon)));
    std::string value(trim(line.substr(colon + 1)));
    if (name == "location" && !h.location) {
        h.location = value;
    } else if (name == "id" && !h.id) {
        h.id = value;
    } else if (name == "content-type" && !h.content_type) {
        h.content_type = value;
    } else if (name == "content-length" && !h.content_length) {
        std::uint64_t n = 0;
        bool ok = !value.empty() && value.size() <= 19;
        for (char c : value) {
            ok = ok && c >= '0' && c <= '9';
            n = n * 10 + std::uint64_t(c - '0');
        }
        if (ok) {
            h.content_length = n;
        }
    }
    return length;
}

std::size_t write_cb(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<transfer*>(user);
    std::size_t length = size * count;
    if (!t->want_body) {
        // Only reached by an answer that was expected to be empty.
        t->stopped = true;
        return 0;
    }
    std::string& body = t->out->body;
    std::size_t room = t->req->body_limit - body.size();
    if (length > room) {
        body.append(data, room);
        t->out->body_over_limit = true;
        t->stopped = true;
        return 0;
    }
    body.append(data, length);
    return length;
}

} // namespace

struct client::impl {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    static void lock_cb(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<impl*>(user)->locks.at(std::size_t(data)).lock();
    }
    static void unlock_cb(CURL*, curl_lock_data data, void* user) {
        static_cast<impl*>(user)->locks.at(std::size_t(data)).unlock();
    }
};

client::client(std::unique_ptr<impl> i) : m_impl(std::move(i)) {}

client::~client() {
    if (m_impl && m_impl->share) {
        curl_share_cleanup(m_impl->share);
    }
}

bool credential_origin(std::string_view url) {
    CURLU* u = curl_url();
    if (!u) {
        return false;
    }
    std::string text(url);
    bool ok = false;
    if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            std::string s = shell::ascii_lower(scheme);
            ok = s == "https" || (s == "http" && is_loopback_host(shell::ascii_lower(host)));
        }
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(u);
    return ok;
}

response client::send(const request& r) const {
    response out;
    // The token is the password of this request: it goes only where nobody
    // in between can read it.
    if (!credential_origin(r.url)) {
        return out;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) {
        return out;
    }
    transfer t{&r, &out};
    CURL* e = easy.get();
    curl_slist* headers = nullptr;
    auto add = [&](const std::string& line) {
        if (curl_slist* next = curl_slist_append(headers, line.c_str())) {
            headers = next;
        }
    };
    if (r.content_type) {
        add("Content-Type: " + *r.content_type);
    }
    // No header beyond the request's own: libcurl would add "Expect" for
    // larger bodies and wait for an interim answer first.
    add("Expect:");
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_SHARE, m_impl->share);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // A proxy from the environment would see the token of a plain-http
    // request; https requests may still tunnel through one.
    if (shell::ascii_lower(r.url).starts_with("http:")) {
        curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    }
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(r.time_limit.count()));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     std::min<long>(connect_limit_ms, long(r.time_limit.count())));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    curl_easy_setopt(e, CURLOPT_USERNAME, r.user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, r.password.c_str());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &header_cb);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &write_cb);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    // The body stays in `r`, alive until the transfer ends.
    static const std::string no_body;
    if (r.method == "POST") {
        const std::string& body = r.body ? *r.body : no_body;
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
    } else if (r.method != "GET") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    CURLcode rc = curl_easy_perform(e);
    curl_slist_free_all(headers);
    // The transfer's own error text stays here: it may name the URL, and it
    // means nothing to the page beyond the command's fixed texts.
    out.body_complete = t.want_body && (rc == CURLE_OK || (t.stopped && out.body_over_limit));
    if (!t.in_head) {
        out.head_complete = true;
    }
    return out;
}

std::variant<std::shared_ptr<const client>, std::string> shared_client() {
    static std::once_flag once;
    static std::shared_ptr<const client> built;
    static std::string failure;
    std::call_once(once, [] {
        // libcurl's global set-up counts its users; the HTTP plug-in's is
        // left intact.
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            failure = connection_unavailable;
            return;
        }
        auto i = std::make_unique<client::impl>();
        i->share = curl_share_init();
        if (!i->share) {
            failure = connection_unavailable;
            return;
        }
        // Connections (and the name lookups and TLS sessions that go with
        // them) are shared, so publish, close and telemetry reuse them.
        curl_share_setopt(i->share, CURLSHOPT_LOCKFUNC, &client::impl::lock_cb);
        curl_share_setopt(i->share, CURLSHOPT_UNLOCKFUNC, &client::impl::unlock_cb);
        curl_share_setopt(i->share, CURLSHOPT_USERDATA, i.get());
        curl_share_setopt(i->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(i->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(i->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        built = std::shared_ptr<const client>(new client(std::move(i)));
    });
    if (built) {
        return built;
    }
    return failure;
}

} // namespace pelkor_live
