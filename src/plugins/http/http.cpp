#include "plugins/http/http.hpp"

#include "plugins/http/scope.hpp"
#include "shell/base64.hpp"
#include "shell/runtime.hpp"
#include "shell/text.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <curl/curl.h>
#include <mutex>
#include <utility>

namespace shell {
namespace {

using header_list = std::vector<std::pair<std::string, std::string>>;

// A service that does not accept the connection within this time is
// unreachable for the page's purposes; the page shows its own failure state.
constexpr long connect_timeout_ms = 10'000;
// A transfer that moves less than one byte a second for this long has
// stalled (a dead peer, a lost route); it fails instead of hanging the call.
constexpr long stall_limit_bytes_per_second = 1;
constexpr long stall_seconds = 30;
constexpr auto reader_idle_limit = std::chrono::seconds(stall_seconds);
// The page's standard fetch follows redirects; five hops are more than any
// of the services uses and keep a redirect loop short.
constexpr int max_redirects = 5;
// One read hands over at most this much, so that no single bridge message
// grows large.
constexpr std::size_t max_chunk = std::size_t{256} * 1024;
// A page that reads slower than the network delivers holds back the transfer
// once this much is waiting, instead of the whole answer piling up in memory.
constexpr std::size_t max_buffered = std::size_t{4} * 1024 * 1024;

const std::string cancelled_text = "Request cancelled";

// ---- small codecs ------------------------------------------------------------

std::string lower(std::string_view text) {
    return shell::ascii_lower(text);
}

using shell::trim;

// A method or header name: an HTTP token.
bool is_token(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Header values go into the request as text lines; a line break or NUL in
// one would let page data add headers or a second request of its own.
bool is_field_value(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void remove_headers(header_list& headers, std::initializer_list<std::string_view> names) {
    std::erase_if(headers, [&](const auto& h) {
        std::string name = lower(h.first);
        for (auto n : names) {
            if (name == n) {
                return true;
            }
        }
        return false;
    });
}

bool has_header(const header_list& headers, std::string_view name) {
    for (const auto& h : headers) {
        if (lower(h.first) == name) {
            return true;
        }
    }
    return false;
}

bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// ---- one request -------------------------------------------------------------

struct fetch_request {
    std::uint64_t id = 0;
    std::uint64_t body_id = 0;
    // Set before the transfer starts and read only by its thread afterwards.
    std::string method;
    std::optional<request_url> url;
    header_list headers;
    std::optional<std::string> body;

    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    // Signalled when the page took buffered bytes or the request ended.
    std::condition_variable room;

    // Guarded by mutex.
    std::optional<json> head;
    std::optional<std::string> failure;
    bool finished = false;
    std::string buffered;
    std::optional<responder> waiting_head;
    std::optional<responder> waiting_chunk;

    // Takes the next piece for the page. Caller holds mutex.
    json take_chunk() {
        std::size_t n = std::min(buffered.size(), max_chunk);
        json piece = {{"chunk", base64_encode(std::string_view(buffered).substr(0, n))}};
        buffered.erase(0, n);
        piece["done"] = finished && !failure && buffered.empty();
        return piece;
    }
};

std::optional<std::uint64_t> rid_of(const json& args) {
    if (!args.contains("rid") || !args["rid"].is_number_unsigned()) {
        return std::nullopt;
    }
    return args["rid"].get<std::uint64_t>();
}

std::string invalid_arg(std::string_view name, std::string_view command,
                        std::string_view expected) {
    return "invalid args `" + std::string(name) + "` for command `" + std::string(command) +
           "`: expected " + std::string(expected);
}

} // namespace

// ---- the plug-in ---------------------------------------------------------------

struct http_plugin::impl : std::enable_shared_from_this<impl> {
    // The state of one hop (one request and its answer) of a transfer.
    struct hop_state {
        impl* owner = nullptr;
        fetch_request* req = nullptr;
        const request_url* url = nullptr;
        long status = 0;
        std::string status_text;
        header_list headers;
        std::optional<std::string> location;
        bool in_head = true;
        bool redirect = false;
        bool reader_stalled = false;
    };

    // Fixed at init, read by every thread afterwards.
    url_scope scope;

    std::mutex mutex;
    // Each request under both its request id and its body id.
    std::map<std::uint64_t, std::shared_ptr<fetch_request>> requests;
    std::uint64_t next_id = 1;

    std::shared_ptr<fetch_request> find(std::uint64_t id) {
        std::lock_guard lock(mutex);
        auto it = requests.find(id);
        return it == requests.end() ? nullptr : it->second;
    }

    // Drops a request that the page will not ask about again. Any thread.
    void forget(const fetch_request& r) {
        std::lock_guard lock(mutex);
        requests.erase(r.id);
        requests.erase(r.body_id);
    }

    // ---- answers, from the transfer thread -------------------------------------

    void publish_head(hop_state& h) {
        fetch_request& r = *h.req;
        std::string url = h.url->text();
        // The answer's URL carries no fragment, as the page's own fetch does.
        if (auto hash = url.find('#'); hash != std::string::npos) {
            url.erase(hash);
        }
        json headers = json::array();
        for (const auto& [name, value] : h.headers) {
            headers.push_back(json::array({name, value}));
        }
        json head = {{"status", h.status},
                     {"statusText", h.status_text},
                     {"url", url},
                     {"headers", headers},
                     {"rid", r.body_id}};
        std::optional<responder> waiting;
        {
            std::lock_guard lock(r.mutex);
            if (r.finished) {
                return;
            }
            r.head = head;
            waiting = std::exchange(r.waiting_head, std::nullopt);
        }
        if (waiting) {
            waiting->resolve(std::move(head));
        }
    }

    void finish(fetch_request& r) {
        std::optional<responder> reader;
        bool done = false;
        {
            std::lock_guard lock(r.mutex);
            if (r.finished) {
                return;
            }
            r.finished = true;
            if (r.waiting_chunk) {
                reader = std::exchange(r.waiting_chunk, std::nullopt);
                done = true;
            }
        }
        r.room.notify_all();
        if (reader) {
            reader->resolve(json{{"chunk", ""}, {"done", true}});
        }
        if (done) {
            forget(r);
        }
    }

    void fail(fetch_request& r, const std::string& text) {
        std::optional<responder> head_waiter;
        std::optional<responder> reader;
        {
            std::lock_guard lock(r.mutex);
            if (r.finished) {
                return;
            }
            r.finished = true;
            r.failure = text;
            head_waiter = std::exchange(r.waiting_head, std::nullopt);
            reader = std::exchange(r.waiting_chunk, std::nullopt);
        }
        r.room.notify_all();
        if (head_waiter) {
            head_waiter->reject(text);
        }
        if (reader) {
            reader->reject(text);
        }
        if (head_waiter || reader) {
            forget(r);
        }
    }

    // ---- libcurl callbacks -------------------------------------------------------

    static std::size_t header_cb(char* data, std::size_t size, std::size_t count, void* user) {
        auto* h = static_cast<hop_state*>(user);
        std::size_t length = size * count;
        std::string_view line(data, length);
        if (!h->in_head) {
            // Trailers after the body are not part of the answer head.
            return length;
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        if (line.starts_with("HTTP/")) {
            // A new status line: an interim answer's headers are dropped.
            h->headers.clear();
            h->location.reset();
            h->status = 0;
            h->status_text.clear();
            auto sp = line.find(' ');
            if (sp != std::string_view::npos) {
                std::string_view rest = line.substr(sp + 1);
                auto sp2 = rest.find(' ');
                std::string_view code = rest.substr(0, sp2);
                h->status = 0;
                for (char c : code) {
                    h->status = (c >= '0' && c <= '9' && h->status < 1000)
                                    ? h->status * 10 + (c - '0')
                                    : 1000;
                }
                if (sp2 != std::string_view::npos) {
                    h->status_text = std::string(trim(rest.substr(sp2 + 1)));
                }
            }
            return length;
        }
        if (line.empty()) {
            if (h->status < 200) {
                // An interim (1xx) answer; the final one follows.
                return length;
            }
            h->in_head = false;
            if (is_redirect_status(h->status) && h->location) {
                h->redirect = true;
            } else {
                h->owner->publish_head(*h);
            }
            return length;
        }
        if ((line.front() == ' ' || line.front() == '\t') && !h->headers.empty()) {
            // An obsolete folded continuation of the previous header.
            h->headers.back().second += " " + std::string(trim(line));
            return length;
        }
        auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            return length;
        }
        std::string name(trim(line.substr(0, colon)));
        std::string value(trim(line.substr(colon + 1)));
        if (lower(name) == "location") {
            h->location = value;
        }
        h->headers.emplace_back(std::move(name), std::move(value));
        return length;
    }

    static std::size_t write_cb(char* data, std::size_t size, std::size_t count, void* user) {
        auto* h = static_cast<hop_state*>(user);
        std::size_t length = size * count;
        if (h->redirect) {
            // The body of a redirect is no part of any answer.
            return length;
        }
        fetch_request& r = *h->req;
        std::optional<responder> reader;
        json piece;
        {
            std::unique_lock lock(r.mutex);
            bool has_room = r.room.wait_for(lock, reader_idle_limit, [&r] {
                return r.cancelled.load() || r.finished || r.buffered.size() < max_buffered;
            });
            if (r.cancelled.load() || r.finished) {
                return 0;
            }
            if (!has_room) {
                h->reader_stalled = true;
                return 0;
            }
            r.buffered.append(data, length);
            if (r.waiting_chunk) {
                reader = std::exchange(r.waiting_chunk, std::nullopt);
                piece = r.take_chunk();
            }
        }
        if (reader) {
            reader->resolve(std::move(piece));
        }
        return length;
    }

    // Called by libcurl at least once a second and while connecting, so a
    // cancel takes effect even when no byte moves.
    static int progress_cb(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<fetch_request*>(user)->cancelled.load() ? 1 : 0;
    }

    // ---- the transfer, on a thread of the blocking pool ---------------------------

    static curl_slist* request_headers(const header_list& headers, bool has_body, bool& ok) {
        curl_slist* list = nullptr;
        ok = true;
        auto add = [&](const std::string& line) {
            if (!ok) {
                return;
            }
            curl_slist* next = curl_slist_append(list, line.c_str());
            if (next == nullptr) {
                ok = false;
                return;
            }
            list = next;
        };
        for (const auto& [name, value] : headers) {
            // "Name;" is how libcurl is told to send a header with an empty value.
            std::string line = name;
            line += value.empty() ? ";" : ": ";
            line += value;
            add(line);
        }
        // No waiting for "100 Continue": the services answer bodies directly.
        add("Expect:");
        if (has_body && !has_header(headers, "content-type")) {
            // Without this libcurl would label every body as a form.
            add("Content-Type:");
        }
        if (!ok) {
            curl_slist_free_all(list);
            list = nullptr;
        }
        return list;
    }

    void run_transfer(const std::shared_ptr<fetch_request>& req) {
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(),
                                                                 curl_easy_cleanup);
        if (!easy) {
            fail(*req, "the HTTP client could not start");
            return;
        }
        std::string method = req->method;
        header_list headers = req->headers;
        std::optional<std::string> body = req->body;
        request_url url = *req->url;

        for (int redirects = 0;; ++redirects) {
            hop_state h;
            h.owner = this;
            h.req = req.get();
            h.url = &url;
            bool ok = true;
            curl_slist* list = request_headers(headers, body.has_value(), ok);
            if (!ok) {
                fail(*req, "out of memory");
                return;
            }
            char error[CURL_ERROR_SIZE] = {};
            CURL* e = easy.get();
            curl_easy_reset(e);
            // The URL object that passed the scope check is the one requested:
            // no second parse can read a different host out of the same text.
            curl_easy_setopt(e, CURLOPT_CURLU, url.handle());
            curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
            curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
            curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, stall_limit_bytes_per_second);
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, stall_seconds);
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
            // Decoded like the page's own fetch decodes compressed answers.
            curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
            curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
            curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &impl::header_cb);
            curl_easy_setopt(e, CURLOPT_HEADERDATA, &h);
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &impl::write_cb);
            curl_easy_setopt(e, CURLOPT_WRITEDATA, &h);
            curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &impl::progress_cb);
            curl_easy_setopt(e, CURLOPT_XFERINFODATA, req.get());
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
            if (method == "GET") {
                curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
            } else if (method == "HEAD") {
                curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
            } else {
                if (method != "POST") {
                    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
                }
                if (body || method == "POST") {
                    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                                     curl_off_t(body ? body->size() : 0));
                    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body ? body->data() : "");
                }
            }
            CURLcode rc = curl_easy_perform(e);
            curl_slist_free_all(list);

            if (req->cancelled.load()) {
                fail(*req, cancelled_text);
                return;
            }
            if (h.reader_stalled) {
                fail(*req, "the response body was not read in time");
                return;
            }
            if (rc != CURLE_OK) {
                fail(*req, error[0] != '\0' ? std::string(error) : curl_easy_strerror(rc));
                return;
            }
            if (!h.redirect) {
                if (h.in_head) {
                    fail(*req, "the answer ended before its headers");
                } else {
                    finish(*req);
                }
                return;
            }
            if (redirects == max_redirects) {
                fail(*req, "too many redirects");
                return;
            }
            auto next = url.resolve(*h.location);
            if (!next) {
                fail(*req, "the redirect location is not a valid URL");
                return;
            }
            // Every hop is checked like a first request: an allowed service
            // (or whoever answers in its name) must not be able to send the
            // native client anywhere else.
            if (!scope.allows(*next)) {
                fail(*req, scope_refusal(next->text()));
                return;
            }
            if (next->origin() != url.origin()) {
                // Credentials meant for one service never travel to another.
                remove_headers(headers, {"authorization", "cookie", "proxy-authorization"});
            }
            bool to_get = ((h.status == 301 || h.status == 302) && method == "POST") ||
                          (h.status == 303 && method != "GET" && method != "HEAD");
            if (to_get) {
                method = "GET";
                body.reset();
                remove_headers(headers, {"content-type", "content-length", "content-encoding",
                                         "content-language", "content-location"});
            }
            url = std::move(*next);
        }
    }

    // ---- commands, on the main thread ---------------------------------------------

    void start(const json& args, const responder& r) {
        const char* command = "fetch";
        if (!args.contains("url") || !args["url"].is_string()) {
            r.reject(invalid_arg("url", command, "a string"));
            return;
        }
        std::string text = args["url"].get<std::string>();
        // The scope comes first: a refused address never reaches the network,
        // not even as a name lookup.
        auto url = request_url::parse(text);
        if (!url || !scope.allows(*url)) {
            r.reject(scope_refusal(text));
            return;
        }

        auto req = std::make_shared<fetch_request>();
        req->url = std::move(url);
        if (!args.contains("method") || !args["method"].is_string() ||
            !is_token(args["method"].get<std::string>())) {
            r.reject(invalid_arg("method", command, "an HTTP method"));
            return;
        }
        req->method = args["method"].get<std::string>();

        if (args.contains("headers") && !args["headers"].is_null()) {
            const json& list = args["headers"];
            if (!list.is_array()) {
                r.reject(invalid_arg("headers", command, "a list of [name, value] pairs"));
                return;
            }
            for (const auto& pair : list) {
                if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() ||
                    !pair[1].is_string() || !is_token(pair[0].get<std::string>()) ||
                    !is_field_value(pair[1].get<std::string>())) {
                    r.reject(invalid_arg("headers", command, "a list of [name, value] pairs"));
                    return;
                }
                req->headers.emplace_back(pair[0].get<std::string>(),
                                          std::string(trim(pair[1].get<std::string>())));
            }
        }

        if (args.contains("body") && !args["body"].is_null()) {
            std::optional<std::string> bytes;
            if (args["body"].is_string()) {
                bytes = base64_decode(args["body"].get<std::string>());
            }
            if (!bytes) {
                r.reject(invalid_arg("body", command, "base64 text or null"));
                return;
            }
            if (req->method == "GET" || req->method == "HEAD") {
                r.reject("a " + req->method + " request cannot have a body");
                return;
            }
            req->body = std::move(bytes);
        }

        {
            std::lock_guard lock(mutex);
            req->id = next_id++;
            req->body_id = next_id++;
            requests[req->id] = req;
            requests[req->body_id] = req;
        }
        runtime::global().spawn_blocking(
            [self = shared_from_this(), req] { self->run_transfer(req); });
        r.resolve(req->id);
    }

    void send(const json& args, const responder& r) {
        auto rid = rid_of(args);
        if (!rid) {
            r.reject(invalid_arg("rid", "fetch_send", "a request id"));
            return;
        }
        auto req = find(*rid);
        if (!req) {
            r.reject("unknown request id " + std::to_string(*rid));
            return;
        }
        std::optional<json> head;
        std::optional<std::string> failure;
        bool over = false;
        {
            std::lock_guard lock(req->mutex);
            if (req->head) {
                head = req->head;
            } else if (req->failure) {
                failure = req->failure;
                over = true;
            } else if (req->waiting_head) {
                failure = "the answer to request " + std::to_string(*rid) + " is already awaited";
            } else {
                req->waiting_head = r;
                return;
            }
        }
        if (head) {
            r.resolve(std::move(*head));
            return;
        }
        if (over) {
            forget(*req);
        }
        r.reject(*failure);
    }

    void read(const json& args, const responder& r) {
        auto rid = rid_of(args);
        if (!rid) {
            r.reject(invalid_arg("rid", "fetch_read_body", "a body id"));
            return;
        }
        auto req = find(*rid);
        if (!req) {
            r.reject("unknown body id " + std::to_string(*rid));
            return;
        }
        std::optional<json> piece;
        std::optional<std::string> failure;
        bool over = false;
        {
            std::lock_guard lock(req->mutex);
            if (!req->head) {
                failure = "the answer to request " + std::to_string(*rid) + " has not arrived";
            } else if (!req->buffered.empty()) {
                piece = req->take_chunk();
                over = (*piece)["done"].get<bool>();
            } else if (req->finished) {
                over = true;
                if (req->failure) {
                    failure = req->failure;
                } else {
                    piece = json{{"chunk", ""}, {"done", true}};
                }
            } else if (req->waiting_chunk) {
                failure = "a read of body " + std::to_string(*rid) + " is already pending";
            } else {
                req->waiting_chunk = r;
                return;
            }
        }
        req->room.notify_all();
        if (over) {
            forget(*req);
        }
        if (piece) {
            r.resolve(std::move(*piece));
        } else {
            r.reject(*failure);
        }
    }

    // Aborts a request at any stage; its pending calls fail with the
    // cancellation text. Any thread.
    void cancel(fetch_request& req) {
        req.cancelled.store(true);
        std::optional<responder> head_waiter;
        std::optional<responder> reader;
        {
            std::lock_guard lock(req.mutex);
            if (!req.finished) {
                req.finished = true;
                req.failure = cancelled_text;
            }
            req.buffered.clear();
            head_waiter = std::exchange(req.waiting_head, std::nullopt);
            reader = std::exchange(req.waiting_chunk, std::nullopt);
        }
        req.room.notify_all();
        if (head_waiter) {
            head_waiter->reject(cancelled_text);
        }
        if (reader) {
            reader->reject(cancelled_text);
        }
        forget(req);
    }

    void cancel_command(const char* command, const json& args, const responder& r) {
        auto rid = rid_of(args);
        if (!rid) {
            r.reject(invalid_arg("rid", command, "a request id"));
            return;
        }
        // Cancelling what has already ended, or was never started, is no
        // failure: the page cancels whenever its signal fires.
        if (auto req = find(*rid)) {
            cancel(*req);
        }
        r.resolve(nullptr);
    }
};

http_plugin::http_plugin() : m_impl(std::make_shared<impl>()) {}

http_plugin::~http_plugin() = default;

std::optional<int> http_plugin::init(app& a) {
    // Global set-up before any transfer thread exists; libcurl's own
    // reference count keeps other users' set-up intact.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_impl->scope = url_scope(a.ctx().grants.http_scope());
    return std::nullopt;
}

std::map<std::string, plugin_command> http_plugin::commands() {
    auto self = m_impl;
    return {
        {"fetch", [self](const invocation& inv, const responder& r) { self->start(inv.args, r); }},
        {"fetch_send",
         [self](const invocation& inv, const responder& r) { self->send(inv.args, r); }},
        {"fetch_read_body",
         [self](const invocation& inv, const responder& r) { self->read(inv.args, r); }},
        {"fetch_cancel",
         [self](const invocation& inv, const responder& r) {
             self->cancel_command("fetch_cancel", inv.args, r);
         }},
        {"fetch_cancel_body",
         [self](const invocation& inv, const responder& r) {
             self->cancel_command("fetch_cancel_body", inv.args, r);
         }},
    };
}

void http_plugin::shutdown(app&) {
    std::vector<std::shared_ptr<fetch_request>> open;
    {
        std::lock_guard lock(m_impl->mutex);
        for (auto& [id, req] : m_impl->requests) {
            open.push_back(req);
        }
    }
    for (auto& req : open) {
        m_impl->cancel(*req);
    }
}

} // namespace shell
