// Windows, their web views and the shared web context.

#include "shell/detail/app_impl.hpp"
#include "shell/detail/gl_probe.hpp"
#include "shell/error_page.hpp"
#include "shell/log.hpp"
#include "shell/module_folder.hpp"
#include "shell/policy.hpp"
#include "shell/rendering.hpp"
#include "shell/serve.hpp"

#include <libsoup/soup.h>

namespace shell {

namespace scripts {
extern const std::string_view shell_marker;
extern const std::string_view bridge;
} // namespace scripts

namespace {

constexpr const char* bridge_world = "quorvane-bridge";

// The answer's bytes without a copy: a file stored as-is stays in the
// program's read-only data, a decoded one is moved out of `asset` with its
// buffer.
GBytes* take_body_bytes(served_asset& asset) {
    if (asset.stored) {
        return g_bytes_new_static(asset.stored->data(), asset.stored->size());
    }
    auto* owned = new std::string(std::move(asset.body));
    return g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
        owned);
}

void scheme_request_cb(WebKitURISchemeRequest* request, gpointer data) {
    auto* d = static_cast<app::impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    served_asset asset = serve_request(d->ctx.assets, uri ? uri : "");

    gsize size = asset.bytes().size();
    GBytes* bytes = take_body_bytes(asset);
    detail::g_object_ptr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    detail::g_object_ptr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), asset.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
    // Only the program's own pages may read these files across origins: a
    // remote page (the sign-in window shows one) must not read the embedded
    // program, so its origin is never echoed back.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                std::string(app_origin).c_str());
    const std::string& policy = is_recognition_worker(asset.key) ? d->worker_csp : d->csp;
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::string page_url(const std::string& configured) {
    if (configured.find("://") != std::string::npos) {
        return configured;
    }
    std::string path = configured;
    while (!path.empty() && path.front() == '/') {
        path.erase(path.begin());
    }
    return std::string(app_origin) + "/" + path;
}

bool is_app_url(const std::string& url) {
    return origin_of(url) == app_origin;
}

struct window_ref {
    app::impl* d;
    window_entry* w;
};

gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto* ref = static_cast<window_ref*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // No page opens windows of its own; the program opens the ones it needs.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        return FALSE;
    }
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    std::string url = webkit_uri_request_get_uri(req) ? webkit_uri_request_get_uri(req) : "";

    bool allow = true;
    if (ref->w->has_bridge) {
        // A window with the bridge stays on the program's own content, so
        // a link or script can never carry it to a remote page. The engine
        // asks the same question for frames and cannot tell them apart
        // here, so the empty documents that frames start with pass too.
        allow = is_app_url(url) || url == "about:blank" || url == "about:srcdoc";
    } else if (ref->w->decide_navigation) {
        allow = ref->w->decide_navigation(url);
    }
    if (allow) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

GtkWidget* create_cb(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

// Windows that show outside pages (the sign-in window) replace the engine's
// error page, which is unreadable on their dark background, with our own.
gboolean load_failed_cb(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    // A load given up for another one, or refused by our own navigation
    // policy, is no failure to show.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
        return FALSE;
    }
    std::string page = load_error_page(error ? error->message : "");
    webkit_web_view_load_alternate_html(view, page.c_str(), uri, nullptr);
    return TRUE;
}

// The page that took media, placed a picture and made what the plug-ins
// keep for it is gone: a new one starts with none of them. Received media
// reaches a page as bytes only while the web-process extension of its
// current document has announced itself.
void page_gone(const window_ref& ref) {
    window_entry& w = *ref.w;
    w.media.page_changed();
    if (w.video) {
        w.video->place(std::nullopt);
    }
    for (auto& p : ref.d->parts.plugins) {
        p->page_gone(*ref.d->self, w.label);
    }
}

void media_load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& ref = *static_cast<window_ref*>(data);
    // Calls made before the new document is in place belong to the old one,
    // whose answers the new one must never receive: both the start and the
    // commit of a load begin another page.
    if (event != WEBKIT_LOAD_FINISHED) {
        ref.w->page += 1;
    }
    if (event == WEBKIT_LOAD_STARTED) {
        page_gone(ref);
    }
}

void media_process_gone_cb(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto& ref = *static_cast<window_ref*>(data);
    ref.w->page += 1;
    page_gone(ref);
}

gboolean user_message_cb(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), media_message::ready_name) != 0) {
        return FALSE;
    }
    static_cast<window_ref*>(data)->w->media.announced(webkit_user_message_get_parameters(message));
    return TRUE;
}

gboolean permission_request_cb(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    auto* ref = static_cast<window_ref*>(data);
    bool allow = false;
    if (ref->w->has_bridge) {
        // The program's own page may list and use microphones; nothing else
        // (camera, location, notifications) is ever granted, and remote
        // pages get nothing.
        if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
            auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
            allow = webkit_user_media_permission_is_for_audio_device(media) &&
                    !webkit_user_media_permission_is_for_video_device(media) &&
                    !webkit_user_media_permission_is_for_display_device(media);
        } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
            allow = true;
        }
    }
    if (allow) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

void script_message_cb(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* ref = static_cast<window_ref*>(data);
    ref->d->handle_bridge_message(*ref->w, webkit_javascript_result_get_js_value(result));
}

void destroy_cb(GtkWidget*, gpointer data) {
    auto* ref = static_cast<window_ref*>(data);
    app::impl* d = ref->d;
    window_entry* w = ref->w;
    w->signals.clear();
    w->window = nullptr;
    w->view = nullptr;
    auto on_closed = std::move(w->on_closed);
    std::string label = w->label;
    d->windows.remove_if([&](const window_entry& e) { return &e == w; });
    if (on_closed) {
        on_closed();
    }
    // The program ends when its last window closes.
    if (d->windows.empty() && d->loop) {
        g_main_loop_quit(d->loop);
    }
}

void free_ref_cb(gpointer data, GClosure*) {
    delete static_cast<window_ref*>(data);
}

// Paints the window itself in the colour, so that neither a resize nor the
// time before the web view draws shows the theme's colour around the page.
// The rule is built from the parsed colour, never from the configured text.
void paint_window_background(GtkWidget* window, const GdkRGBA& colour) {
    detail::g_string_ptr text(gdk_rgba_to_string(&colour));
    std::string rule = std::string("window { background-color: ") + text.get() + "; }";
    detail::g_object_ptr<GtkCssProvider> css(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                   GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void add_script(WebKitUserContentManager* ucm, std::string_view text, const char* world) {
    std::string source(text);
    WebKitUserScript* script =
        world
            ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
}

// The program's web-process extension, which it carries inside itself.
extern "C" const char quorvane_web_process_begin[];
extern "C" const char quorvane_web_process_end[];

// Puts the program's web-process extension in a folder of the user's own
// (in the runtime folder, else the cache) and returns that folder, or an
// empty text when it could not: then received media reaches the page as
// events, which is slower but loses nothing.
std::string web_process_folder(const std::string& id) {
    std::string_view module(quorvane_web_process_begin,
                            std::size_t(quorvane_web_process_end - quorvane_web_process_begin));
    std::vector<std::string> bases;
    // The runtime folder is made by the session, never by the program.
    if (const char* runtime = g_getenv("XDG_RUNTIME_DIR");
        runtime && runtime[0] == '/' && g_file_test(runtime, G_FILE_TEST_IS_DIR)) {
        bases.emplace_back(runtime);
    }
    bases.emplace_back(g_get_user_cache_dir());
    for (const auto& base : bases) {
        std::string root = base + "/" + id + "/web-process";
        module_folder placed = place_module(module, root, "libquorvane-web-process.so");
        if (placed.error.empty()) {
            return placed.folder;
        }
        g_printerr("Could not set up the web-process extension: %s\n", placed.error.c_str());
    }
    g_printerr("Running without the web-process extension: received media reaches the page as "
               "events\n");
    return "";
}

} // namespace

void app::impl::create_web_context() {
    csp = content_security_policy(ctx.config.deployment);
    worker_csp = worker_content_security_policy(ctx.config.deployment);
    const std::string& id = ctx.config.identifier;
    detail::g_string_ptr data_dir(g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr));
    detail::g_string_ptr cache_dir(g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr));
    detail::g_object_ptr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
    web_context = detail::g_object_ptr<WebKitWebContext>(
        webkit_web_context_new_with_website_data_manager(manager.get()));

    // Cookies are kept on disk so that a sign-in survives a restart.
    detail::g_string_ptr cookies(g_build_filename(data_dir.get(), "cookies.sqlite", nullptr));
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.get(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    // The engine loads the program's web-process extension into every web
    // process it starts from now on.
    if (std::string folder = web_process_folder(id); !folder.empty()) {
        webkit_web_context_set_web_extensions_directory(web_context.get(), folder.c_str());
    }

    std::string scheme(app_scheme);
    webkit_web_context_register_uri_scheme(web_context.get(), scheme.c_str(), scheme_request_cb,
                                           this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    std::string renderer = detail::gl_renderer_name();
    acceleration = choose_rendering(renderer) == rendering::composited
                       ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                       : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    if (log::enabled()) {
        log::info("shell::rendering",
                  "GL renderer \"" + renderer + "\": " +
                      (acceleration == WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                           ? "composited"
                           : "non-composited"));
    }
}

void app::impl::load_icon() {
    const std::string_view png = ctx.window_icon_png;
    if (png.empty()) {
        return;
    }
    detail::g_object_ptr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) {
        return;
    }
    bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()),
                                      png.size(), nullptr);
    ok = gdk_pixbuf_loader_close(loader.get(), nullptr) && ok;
    if (ok) {
        icon = detail::g_object_ptr<GdkPixbuf>::borrow(gdk_pixbuf_loader_get_pixbuf(loader.get()));
    }
}

std::optional<std::string> app::impl::open_window(window_options options, bool with_bridge) {
    const window_config& c = options.config;
    if (find(c.label)) {
        return "a window with the label " + c.label + " already exists";
    }
    GtkWindow* parent = nullptr;
    if (c.parent) {
        window_entry* p = find(*c.parent);
        if (!p) {
            return "the parent window " + *c.parent + " does not exist";
        }
        parent = GTK_WINDOW(p->window);
    }

    windows.emplace_back();
    window_entry& w = windows.back();
    w.label = c.label;
    w.has_bridge = with_bridge;
    w.decide_navigation = std::move(options.decide_navigation);
    w.on_closed = std::move(options.on_closed);

    detail::g_object_ptr<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
    for (const auto& s : main_frame_scripts) {
        add_script(ucm.get(), s, nullptr);
    }
    auto connect_ref = [&](gpointer instance, const char* signal, GCallback cb) {
        gulong id = g_signal_connect_data(instance, signal, cb, new window_ref{this, &w},
                                          free_ref_cb, GConnectFlags(0));
        w.signals.emplace_back(instance, id);
    };
    if (with_bridge) {
        add_script(ucm.get(), scripts::shell_marker, nullptr);
        add_script(ucm.get(), scripts::bridge, bridge_world);
        webkit_user_content_manager_register_script_message_handler_in_world(ucm.get(), "quorvane",
                                                                             bridge_world);
        connect_ref(ucm.get(), "script-message-received::quorvane", G_CALLBACK(script_message_cb));
    }

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_webrtc(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_mediasource(settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, acceleration);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                              web_context.get(), "user-content-manager", ucm.get(),
                                              "settings", settings, nullptr));
    g_object_unref(settings);
    w.view = view;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w.window = window;
    gtk_window_set_title(GTK_WINDOW(window), c.title.c_str());
    if (icon) {
        gtk_window_set_icon(GTK_WINDOW(window), icon.get());
    }
    gtk_window_set_default_size(GTK_WINDOW(window), c.width, c.height);
    if (c.min_width || c.min_height) {
        GdkGeometry hints{};
        hints.min_width = c.min_width.value_or(0);
        hints.min_height = c.min_height.value_or(0);
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(GTK_WINDOW(window), c.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), c.decorated);
    gtk_window_set_accept_focus(GTK_WINDOW(window), c.focus);
    if (parent) {
        gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    }
    if (c.center) {
        gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
    }
    GdkRGBA background{0, 0, 0, 1};
    if (c.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(window);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
            gtk_widget_set_visual(window, visual);
        }
        gtk_widget_set_app_paintable(window, TRUE);
        background = GdkRGBA{0, 0, 0, 0};
    } else if (c.background && gdk_rgba_parse(&background, c.background->c_str())) {
        paint_window_background(window, background);
    }
    webkit_web_view_set_background_color(view, &background);
    if (with_bridge) {
        w.video = detail::video_layer::wrap(window, view, background);
    } else {
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    }

    connect_ref(view, "decide-policy", G_CALLBACK(decide_policy_cb));
    connect_ref(view, "create", G_CALLBACK(create_cb));
    connect_ref(view, "permission-request", G_CALLBACK(permission_request_cb));
    if (!with_bridge) {
        g_signal_connect(view, "load-failed", G_CALLBACK(load_failed_cb), nullptr);
    } else {
        connect_ref(view, "load-changed", G_CALLBACK(media_load_changed_cb));
        connect_ref(view, "web-process-terminated", G_CALLBACK(media_process_gone_cb));
        connect_ref(view, "user-message-received", G_CALLBACK(user_message_cb));
    }
    connect_ref(window, "destroy", G_CALLBACK(destroy_cb));

    if (c.fullscreen) {
        gtk_window_fullscreen(GTK_WINDOW(window));
    }
    webkit_web_view_load_uri(view, page_url(c.url).c_str());
    if (c.visible) {
        gtk_widget_show_all(window);
    }
    return std::nullopt;
}

} // namespace shell
