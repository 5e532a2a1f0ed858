/*
 * Runs a line-oriented JSON control channel over a Unix socket for tests of real windows. Each
 * accepted connection gets a connection_state, and read_next queues an asynchronous line read. Its
 * callback parses the line, hands a per-request copy carrying the request's id to handle, and
 * queues the next read at once, so several requests can be in flight. handle either answers
 * directly or starts WebKit work whose finishing callback answers through send; every answer is
 * one JSON line on the same connection. enable_test_probe also wraps the app's command handler
 * with two commands that throw, and its probe object is never freed.
 */
#include "shell/test_probe.hpp"

#include "shell/detail/app_impl.hpp"
#include "shell/media_message.hpp"
#include "shell/runtime.hpp"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <thread>

namespace shell {
namespace {

// State that the listener shares with every connection: the app internals that requests act on,
// and the socket service that holds the listening socket.
struct probe {
    app::impl* d;
    detail::g_object_ptr<GSocketService> service;
};

// One per connection, copied per request so that the answer carries the
// request's id: answers come in the order their work ends, not the order the
// requests came in.
struct connection_state {
    // Back to the shared probe, through which every request reaches the app internals.
    probe* p;
    detail::g_object_ptr<GSocketConnection> conn;
    // Line reader over the connection's input stream; every per-request copy shares it, so reads
    // stay in order.
    detail::g_object_ptr<GDataInputStream> in;
    // The current request's id; null leaves the answer without an id field.
    json id = nullptr;
};

// Declared ahead because line_read_cb, defined before it, queues the next read through it.
void read_next(std::shared_ptr<connection_state> s);

// Writes the answer as one line, adding the request's id when there is one. The dump uses no
// indentation and replaces invalid UTF-8 with U+FFFD instead of throwing, so text from the page
// cannot abort the answer. The write blocks until the whole line is out and ignores errors, so a
// client that has gone away gets nothing.
void send(const std::shared_ptr<connection_state>& s, json answer) {
    if (!s->id.is_null()) {
        answer["id"] = s->id;
    }
    std::string line = answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(s->conn.get()));
    g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
}

void fail(const std::shared_ptr<connection_state>& s, const std::string& error) {
    send(s, {{"ok", false}, {"error", error}});
}

// Carries the connection state through an asynchronous call; each callback takes it back into a
// unique_ptr, so the job is freed on every path once its answer is sent.
struct eval_job {
    std::shared_ptr<connection_state> s;
};

// Finishes an eval. On failure it answers with the engine's message. A result of undefined answers
// value null; any other value goes through its JSON text and is parsed without exceptions.
void eval_done_cb(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<eval_job> job(static_cast<eval_job*>(data));
    GError* raw = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &raw);
    detail::g_error_ptr error(raw);
    if (!value) {
        fail(job->s, error ? error->message : "evaluation failed");
        return;
    }
    json out = nullptr;
    if (!jsc_value_is_undefined(value)) {
        detail::g_string_ptr text(jsc_value_to_json(value, 0));
        if (text) {
            out = json::parse(text.get(), nullptr, false);
        }
    }
    // The finish call hands over a reference, released here once the JSON text has been taken.
    g_object_unref(value);
    send(job->s, {{"ok", true}, {"value", out}});
}

struct snapshot_job {
    std::shared_ptr<connection_state> s;
    std::string path;
};

// Writes the visible part of the view as a PNG at the job's path. A missing surface or a failed
// write answers with its error text; success answers value null.
void snapshot_done_cb(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<snapshot_job> job(static_cast<snapshot_job*>(data));
    GError* raw = nullptr;
    cairo_surface_t* surface =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &raw);
    detail::g_error_ptr error(raw);
    if (!surface) {
        fail(job->s, error ? error->message : "snapshot failed");
        return;
    }
    cairo_status_t status = cairo_surface_write_to_png(surface, job->path.c_str());
    // The surface is freed before the status is checked, so both outcomes release it.
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        fail(job->s, cairo_status_to_string(status));
        return;
    }
    send(job->s, {{"ok", true}, {"value", nullptr}});
}

struct cookie_job {
    std::shared_ptr<connection_state> s;
};

void cookie_added_cb(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<cookie_job> job(static_cast<cookie_job*>(data));
    GError* raw = nullptr;
    gboolean ok =
        webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &raw);
    detail::g_error_ptr error(raw);
    if (!ok) {
        fail(job->s, error ? error->message : "the cookie could not be added");
        return;
    }
    send(job->s, {{"ok", true}, {"value", nullptr}});
}

// Puts a cookie of any domain into the shared store, so that a test can show
// which cookies a clearing leaves alone.
void add_cookie(const std::shared_ptr<connection_state>& s, const json& request) {
    app::impl* d = s->p->d;
    // Fields missing from the request take these defaults: name probe, value 1, an empty domain
    // and path /. The last argument is the cookie's lifetime, 3600 seconds.
    SoupCookie* cookie = soup_cookie_new(
        request.value("name", "probe").c_str(), request.value("value", "1").c_str(),
        request.value("domain", "").c_str(), request.value("path", "/").c_str(), 3600);
    WebKitCookieManager* manager = webkit_website_data_manager_get_cookie_manager(
        webkit_web_context_get_website_data_manager(d->web_context.get()));
    // The job keeps the connection state alive until cookie_added_cb answers.
    webkit_cookie_manager_add_cookie(manager, cookie, nullptr, cookie_added_cb, new cookie_job{s});
    soup_cookie_free(cookie);
}

// The size of a window's own icon, or null when it has none.
json icon_size(GtkWindow* window) {
    GdkPixbuf* icon = gtk_window_get_icon(window);
    if (!icon) {
        return nullptr;
    }
    // Answers a two-element array, [width, height].
    return {gdk_pixbuf_get_width(icon), gdk_pixbuf_get_height(icon)};
}

// Where the top-left corner of a window's page lies on the screen, in root
// coordinates, or null while the window is not on screen.
json page_origin(GtkWidget* window, WebKitWebView* view) {
    GdkWindow* gdk = gtk_widget_get_window(window);
    if (!gdk || !view || !gtk_widget_get_mapped(window)) {
        return nullptr;
    }
    int x = 0;
    int y = 0;
    // The window's origin in root coordinates plus the view's offset inside the window gives the
    // page's corner: a window at (100, 50) with the view at (0, 30) in it gives [100, 80].
    gdk_window_get_origin(gdk, &x, &y);
    int dx = 0;
    int dy = 0;
    // When the view's offset in the window cannot be computed, no origin is reported.
    if (!gtk_widget_translate_coordinates(GTK_WIDGET(view), window, 0, 0, &dx, &dy)) {
        return nullptr;
    }
    return {x + dx, y + dy};
}

// Dispatches one request by its op. Ops that act on the app as a whole come first; the rest need a
// window with a view, found by label (main by default), and answer no such window otherwise. Any
// other op answers unknown op. A json::exception from a field of the wrong type propagates to
// line_read_cb.
void handle(const std::shared_ptr<connection_state>& s, const json& request) {
    app::impl* d = s->p->d;
    std::string op = request.value("op", "");
    if (op == "windows") {
        json list = json::array();
        for (auto& w : d->windows) {
            // Entries whose window is gone are left out of the list.
            if (!w.window) {
                continue;
            }
            GdkWindow* gdk = gtk_widget_get_window(w.window);
            bool fullscreen = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
            const char* uri = w.view ? webkit_web_view_get_uri(w.view) : nullptr;
            json parent = nullptr;
            // The parent is reported by label. A transient parent that is no known window leaves
            // it null, and if several entries hold the same widget, the last one's label wins.
            if (GtkWindow* p = gtk_window_get_transient_for(GTK_WINDOW(w.window))) {
                for (auto& other : d->windows) {
                    if (other.window == GTK_WIDGET(p)) {
                        parent = other.label;
                    }
                }
            }
            int width = 0;
            int height = 0;
            gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
            list.push_back({{"label", w.label},
                            {"title", gtk_window_get_title(GTK_WINDOW(w.window))},
                            {"visible", static_cast<bool>(gtk_widget_get_visible(w.window))},
                            {"fullscreen", fullscreen},
                            {"uri", uri ? uri : ""},
                            {"parent", parent},
                            {"size", {width, height}},
                            {"origin", page_origin(w.window, w.view)},
                            {"icon", icon_size(GTK_WINDOW(w.window))}});
        }
        send(s, {{"ok", true}, {"value", list}});
        return;
    }
    if (op == "cookies") {
        // list_cookies answers through a callback; the lambda holds its own copy of the shared
        // state, so the connection stays alive while it waits.
        d->self->list_cookies([s](cookie_listing listing) {
            if (listing.error) {
                fail(s, *listing.error);
                return;
            }
            json list = json::array();
            for (const auto& c : listing.cookies) {
                list.push_back({{"name", c.name},
                                {"domain", c.domain ? json(*c.domain) : json(nullptr)},
                                {"path", c.path}});
            }
            send(s, {{"ok", true}, {"value", list}});
        });
        return;
    }
    if (op == "add_cookie") {
        add_cookie(s, request);
        return;
    }
    if (op == "emit") {
        // Many events at once, as a long video session sends them.
        const json payload = request.value("payload", json());
        const int count = request.value("count", 1);
        // A count of 0 or less sends nothing but still answers with that count.
        for (int i = 0; i < count; ++i) {
            d->self->emit_to(request.value("window", "main"), request.value("event", "probe"),
                             payload);
        }
        send(s, {{"ok", true}, {"value", count}});
        return;
    }
    if (op == "media") {
        // Events and media units alternately, from a thread of their own as
        // the media stack sends them: event `seq` i, then unit i of `size`
        // bytes, byte j being (i + j) % 251.
        const std::string window = request.value("window", "main");
        const int count = request.value("count", 1);
        const std::size_t size = request.value("size", std::size_t{1});
        // The worker fills one buffer and rewrites it for each unit, so byte j of unit i is (i +
        // j) % 251: for i = 2 and size 3 the bytes are 2, 3, 4.
        std::thread sender([d, window, count, size] {
            std::vector<std::uint8_t> bytes(size);
            for (int i = 0; i < count; ++i) {
                d->self->emit_to(window, "probe-media", {{"seq", i}});
                for (std::size_t j = 0; j < size; ++j) {
                    bytes[j] = static_cast<std::uint8_t>((i + j) % 251);
                }
                d->self->send_media_to(window, "probe-media-unit",
                                       {.pc = static_cast<std::uint64_t>(i),
                                        .transceiver = 1,
                                        .video = i % 2 == 0,
                                        .key = i % 3 == 0,
                                        .timestamp_us = static_cast<std::uint64_t>(i) * 1000,
                                        .bytes = bytes});
            }
        });
        // Joining before answering means the reply follows every event and unit the thread sent;
        // the main thread waits meanwhile.
        sender.join();
        send(s, {{"ok", true}, {"value", count}});
        return;
    }
    window_entry* w = d->find(request.value("window", "main"));
    if (!w || !w->view) {
        fail(s, "no such window");
        return;
    }
    if (op == "eval") {
        std::string script = request.value("script", "");
        // The script runs as an async function body with no arguments, in the page's default
        // world; eval_done_cb answers once its result, or its promise, is settled.
        webkit_web_view_call_async_javascript_function(w->view, script.c_str(), -1, nullptr,
                                                       nullptr, nullptr, nullptr, eval_done_cb,
                                                       new eval_job{s});
        return;
    }
    if (op == "collect") {
        // The engine's collector frees the page's unreachable objects now,
        // so that a memory reading does not depend on when it would have run.
        WebKitUserMessage* message = webkit_user_message_new(media_message::collect_name, nullptr);
        // The message goes out without waiting for a reply, so the answer says only that it was
        // sent, not that collection ran.
        webkit_web_view_send_message_to_page(w->view, message, nullptr, nullptr, nullptr);
        send(s, {{"ok", true}, {"value", true}});
        return;
    }
    if (op == "snapshot") {
        // The path travels with the job, so snapshot_done_cb knows where to write.
        webkit_web_view_get_snapshot(w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                     WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, snapshot_done_cb,
                                     new snapshot_job{s, request.value("path", "")});
        return;
    }
    fail(s, "unknown op");
}

// Finishes one line read. A null line means end of stream or a read error; no further read is then
// queued, so the state is released once no job holds it.
void line_read_cb(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the heap copy of the shared pointer made by read_next, freeing it on every path.
    std::unique_ptr<std::shared_ptr<connection_state>> holder(
        static_cast<std::shared_ptr<connection_state>*>(data));
    auto s = *holder;
    gsize length = 0;
    detail::g_string_ptr line(g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source),
                                                                        result, &length, nullptr));
    if (!line) {
        return;
    }
    // Parses without exceptions; text that is not JSON yields a discarded value.
    json request = json::parse(line.get(), nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        fail(s, "malformed request");
    } else {
        // A copy per request, so each id stays with its own answer while later lines reuse the
        // connection.
        auto r = std::make_shared<connection_state>(*s);
        r->id = request.value("id", json(nullptr));
        try {
            handle(r, request);
        } catch (const json::exception&) {
            // A field of the wrong type (a window that is no string, say).
            fail(r, "malformed request");
        }
    }
    // Queued even after a malformed request, so one bad line does not end the connection;
    // asynchronous answers may still arrive later.
    read_next(s);
}

void read_next(std::shared_ptr<connection_state> s) {
    // The shared pointer is copied to the heap because the callback takes only a raw pointer;
    // line_read_cb frees it.
    g_data_input_stream_read_line_async(s->in.get(), G_PRIORITY_DEFAULT, nullptr, line_read_cb,
                                        new std::shared_ptr<connection_state>(s));
}

gboolean incoming_cb(GSocketService*, GSocketConnection* conn, GObject*, gpointer data) {
    // Each connection starts with fresh state and a null id.
    auto s = std::make_shared<connection_state>();
    s->p = static_cast<probe*>(data);
    s->conn = detail::g_object_ptr<GSocketConnection>::borrow(conn);
    s->in = detail::g_object_ptr<GDataInputStream>(
        g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(conn))));
    read_next(s);
    // TRUE tells the service that the connection is handled, so no other handler runs.
    return TRUE;
}

// Commands that fail the way a careless body would, for the bridge's own
// containment: one throws on the main thread, one inside a runtime task.
void add_throwing_commands(app::impl& d) {
    // Replaces the app's handler with one that checks the probe commands first and then defers to
    // the previous handler.
    d.parts.handler = [inner = std::move(d.parts.handler)](app& a, const invocation& inv,
                                                           const responder& r) {
        // at throws a json exception unless args holds a string under missing; if nothing throws,
        // the command falls through to the previous handler.
        if (inv.command == "probe_throw") {
            (void)inv.args.at("missing").get<std::string>();
        }
        if (inv.command == "probe_throw_task") {
            // The task throws on the runtime's side, while this handler reports the command as
            // taken at once.
            runtime::global().spawn([r, args = inv.args] { (void)args.at(0).get<std::string>(); });
            return true;
        }
        // Commands not handled here go to the previous handler; without one they are reported as
        // not handled.
        return inner && inner(a, inv, r);
    };
}

} // namespace

void enable_test_probe(app& a, const std::string& path) {
    // The throwing commands are added even when listening fails below.
    add_throwing_commands(a.internals());
    // Lives as long as the process: the probe serves until the program ends.
    auto* p =
        new probe{&a.internals(), detail::g_object_ptr<GSocketService>(g_socket_service_new())};
    // Removes a socket file left at the path, since binding to a path that exists fails.
    g_unlink(path.c_str());
    detail::g_object_ptr<GSocketAddress> address(g_unix_socket_address_new(path.c_str()));
    // A mask of 0077 while the socket file is created gives it owner-only permissions; the old
    // mask is restored right after.
    mode_t old_mask = umask(0077);
    GError* raw = nullptr;
    gboolean ok = g_socket_listener_add_address(G_SOCKET_LISTENER(p->service.get()), address.get(),
                                                G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT,
                                                nullptr, nullptr, &raw);
    umask(old_mask);
    detail::g_error_ptr error(raw);
    if (!ok) {
        g_printerr("test probe: %s\n", error ? error->message : "cannot listen");
        return;
    }
    // The handler is connected before the service starts, so no connection arrives unhandled.
    g_signal_connect(p->service.get(), "incoming", G_CALLBACK(incoming_cb), p);
    g_socket_service_start(p->service.get());
}

} // namespace shell
