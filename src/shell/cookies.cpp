// The shared cookie store: listing and deleting cookies through the web
// context's cookie manager, and the registrable domain of a host.

#include "shell/cookies.hpp"

#include "shell/detail/app_impl.hpp"

#include <algorithm>
#include <cctype>
#include <deque>
#include <libsoup/soup.h>

namespace shell {
namespace {

// Each byte is passed to tolower as unsigned char, so bytes above 127 never reach it as negative
// values.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A null name or path becomes empty text. A null or empty domain leaves `domain` unset. A leading
// "." is dropped once, so ".example.com" becomes "example.com".
cookie_info info_of(SoupCookie* cookie) {
    cookie_info info;
    const char* name = soup_cookie_get_name(cookie);
    const char* path = soup_cookie_get_path(cookie);
    info.name = name ? name : "";
    info.path = path ? path : "";
    if (const char* domain = soup_cookie_get_domain(cookie); domain && *domain) {
        std::string_view d(domain);
        if (d.front() == '.') {
            d.remove_prefix(1);
        }
        info.domain = std::string(d);
    }
    return info;
}

std::string error_text(const detail::g_error_ptr& error, const char* fallback) {
    return error && error->message ? error->message : fallback;
}

// Every window shares this one store, because they all use the same web context.
WebKitCookieManager* cookie_manager(app::impl& d) {
    return webkit_website_data_manager_get_cookie_manager(
        webkit_web_context_get_website_data_manager(d.web_context.get()));
}

// Owns the cookies that a listing returned until they are read or deleted.
struct cookie_holder {
    void operator()(SoupCookie* c) const { soup_cookie_free(c); }
};
using cookie_ptr = std::unique_ptr<SoupCookie, cookie_holder>;

using listed_fn = std::function<void(std::deque<cookie_ptr>, std::optional<std::string>)>;

// Lives on the heap from list_all until all_cookies_cb runs. It holds its own reference so the
// manager outlives the asynchronous call.
struct listing_job {
    detail::g_object_ptr<WebKitCookieManager> manager;
    listed_fn done;
};

// Takes back ownership of the job, so it is freed on every return path. On failure any returned
// list is freed together with its cookies, and `done` receives an empty deque.
void all_cookies_cb(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<listing_job> job(static_cast<listing_job*>(data));
    GError* raw = nullptr;
    GList* list =
        webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &raw);
    detail::g_error_ptr error(raw);
    if (error) {
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        job->done({}, error_text(error, "the cookies could not be listed"));
        return;
    }
    std::deque<cookie_ptr> cookies;
    // Ownership of each cookie moves into a cookie_ptr, so g_list_free below frees only the list
    // nodes.
    for (GList* l = list; l; l = l->next) {
        cookies.emplace_back(static_cast<SoupCookie*>(l->data));
    }
    g_list_free(list);
    job->done(std::move(cookies), std::nullopt);
}

void list_all(app::impl& d, listed_fn done) {
    WebKitCookieManager* manager = cookie_manager(d);
    auto* job = new listing_job{detail::g_object_ptr<WebKitCookieManager>::borrow(manager),
                                std::move(done)};
    webkit_cookie_manager_get_all_cookies(manager, nullptr, all_cookies_cb, job);
}

// Deletes the queued cookies one at a time, so that the first failure is
// known before the next deletion starts.
struct deletion_job {
    detail::g_object_ptr<WebKitCookieManager> manager;
    std::deque<cookie_ptr> queue;
    std::function<void(std::optional<std::string>)> done;
};

void delete_next(std::unique_ptr<deletion_job> job);

// The first failure ends the chain: the cookies still queued are not deleted and are freed along
// with the job.
void deleted_cb(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<deletion_job> job(static_cast<deletion_job*>(data));
    GError* raw = nullptr;
    gboolean ok =
        webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &raw);
    detail::g_error_ptr error(raw);
    if (!ok || error) {
        job->done(error_text(error, "the cookie could not be deleted"));
        return;
    }
    // Popping the front frees the cookie that was just deleted.
    job->queue.pop_front();
    delete_next(std::move(job));
}

// An empty queue, for example when the selection matched nothing, reports success without calling
// WebKit.
void delete_next(std::unique_ptr<deletion_job> job) {
    if (job->queue.empty()) {
        job->done(std::nullopt);
        return;
    }
    WebKitCookieManager* manager = job->manager.get();
    SoupCookie* cookie = job->queue.front().get();
    // The job, and with it the cookie, lives until the deletion answers.
    webkit_cookie_manager_delete_cookie(manager, cookie, nullptr, deleted_cb, job.release());
}

} // namespace

std::string registrable_domain(std::string_view host) {
    std::string h = lower_ascii(host);
    GError* raw = nullptr;
    const char* base = soup_tld_get_base_domain(h.c_str(), &raw);
    detail::g_error_ptr error(raw);
    return base ? std::string(base) : h;
}

// On failure the listing holds no cookies and carries the store's error text.
void app::list_cookies(std::function<void(cookie_listing)> done) {
    list_all(*m_impl, [done = std::move(done)](const std::deque<cookie_ptr>& cookies,
                                               std::optional<std::string> error) {
        cookie_listing listing;
        listing.error = std::move(error);
        for (const auto& c : cookies) {
            listing.cookies.push_back(info_of(c.get()));
        }
        done(std::move(listing));
    });
}

// Lists the whole store, then deletes the cookies `select` accepts, one at a time in listing
// order. `done` receives the first failure, or nothing once every selected cookie is gone.
void app::delete_cookies(std::function<bool(const cookie_info&)> select,
                         std::function<void(std::optional<std::string>)> done) {
    WebKitCookieManager* manager = cookie_manager(*m_impl);
    list_all(*m_impl, [manager = detail::g_object_ptr<WebKitCookieManager>::borrow(manager),
                       select = std::move(select), done = std::move(done)](
                          std::deque<cookie_ptr> cookies, std::optional<std::string> error) {
        if (error) {
            done(std::move(error));
            return;
        }
        auto job = std::make_unique<deletion_job>();
        job->manager = manager;
        job->done = done;
        // Cookies that are not selected stay in the deque and are freed when the lambda returns.
        for (auto& c : cookies) {
            if (select(info_of(c.get()))) {
                job->queue.push_back(std::move(c));
            }
        }
        delete_next(std::move(job));
    });
}

} // namespace shell
