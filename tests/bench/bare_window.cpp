// The reference window of the start-up benchmark: the least a WebKitGTK
// program can do to show the built page, loaded straight from disk. It prints
//   first-paint <ms since process start>
// once the page has painted content, then, when an asset is named, one line
//   fetch <JSON: url, bytes, perFetch>
// with the times of fetching that asset from disk through the page, and exits.
// With --menu-paint it instead prints one line
//   menu-paint <JSON: late, installedMs, menuMs>
// with the time from navigation start to the main menu's first interactive
// paint (menu_paint.js), and exits.
//
// Usage: bare_window <file URL of index.html> [<asset path> <rounds> <per round>]
//        bare_window --menu-paint <file URL of index.html>
//
// The start is QUORVANE_BENCH_EXEC_MS (wall-clock milliseconds since the
// epoch, stamped by the launcher just before exec) when set, so that this
// window and the program are timed from the same moment; otherwise the start
// of main().

#include <cstdio>
#include <cstdlib>
#include <gtk/gtk.h>
#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

namespace bench_scripts {
extern const std::string_view first_paint;
extern const std::string_view fetch_timing;
extern const std::string_view menu_paint;
} // namespace bench_scripts

namespace {

struct run_state {
    double start_ms = 0;
    std::string asset;
    int rounds = 0;
    int per_round = 0;
    bool menu_paint = false;
    bool measuring = false;
    int status = 1;
};

double wall_clock_ms() {
    return static_cast<double>(g_get_real_time()) / 1000.0;
}

void finish(run_state* s, int status) {
    s->status = status;
    gtk_main_quit();
}

// Returns the value of an evaluation, or prints its error and ends the run.
JSCValue* evaluation_result(run_state* s, GObject* source, GAsyncResult* result) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    if (!value) {
        std::fprintf(stderr, "bare_window: %s\n", error ? error->message : "evaluation failed");
        g_clear_error(&error);
        finish(s, 1);
    }
    return value;
}

void fetch_done_cb(GObject* source, GAsyncResult* result, gpointer data) {
    auto* s = static_cast<run_state*>(data);
    JSCValue* value = evaluation_result(s, source, result);
    if (!value) {
        return;
    }
    char* text = jsc_value_to_json(value, 0);
    std::printf("fetch %s\n", text);
    std::fflush(stdout);
    g_free(text);
    g_object_unref(value);
    finish(s, 0);
}

void menu_paint_cb(GObject* source, GAsyncResult* result, gpointer data) {
    auto* s = static_cast<run_state*>(data);
    JSCValue* value = evaluation_result(s, source, result);
    if (!value) {
        return;
    }
    char* text = jsc_value_to_json(value, 0);
    std::printf("menu-paint %s\n", text);
    std::fflush(stdout);
    g_free(text);
    g_object_unref(value);
    finish(s, 0);
}

void first_paint_cb(GObject* source, GAsyncResult* result, gpointer data) {
    auto* s = static_cast<run_state*>(data);
    JSCValue* value = evaluation_result(s, source, result);
    if (!value) {
        return;
    }
    double painted_ms = jsc_value_to_double(value);
    g_object_unref(value);
    std::printf("first-paint %.1f\n", painted_ms - s->start_ms);
    std::fflush(stdout);
    if (s->asset.empty()) {
        finish(s, 0);
        return;
    }
    // The arguments reach the script as values, never as script text.
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "path", "s", s->asset.c_str());
    g_variant_dict_insert(&args, "rounds", "i", s->rounds);
    g_variant_dict_insert(&args, "perRound", "i", s->per_round);
    std::string body(bench_scripts::fetch_timing);
    webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(source), body.c_str(), -1,
                                                   g_variant_dict_end(&args), nullptr, nullptr,
                                                   nullptr, fetch_done_cb, s);
}

void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* s = static_cast<run_state*>(data);
    if (s->measuring) {
        return;
    }
    // The menu's watcher must be in the page's document before the page's
    // module script runs, so it goes in as soon as that document exists; the
    // program's window gets the same script at the same point through the
    // test probe.
    if (s->menu_paint && event == WEBKIT_LOAD_COMMITTED) {
        s->measuring = true;
        std::string body(bench_scripts::menu_paint);
        webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr,
                                                       nullptr, nullptr, menu_paint_cb, s);
        return;
    }
    if (s->menu_paint || event != WEBKIT_LOAD_FINISHED) {
        return;
    }
    s->measuring = true;
    std::string body(bench_scripts::first_paint);
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, first_paint_cb, s);
}

gboolean load_failed_cb(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
    std::fprintf(stderr, "bare_window: cannot load %s: %s\n", uri, error->message);
    finish(static_cast<run_state*>(data), 1);
    return TRUE;
}

} // namespace

int main(int argc, char** argv) {
    run_state state;
    state.start_ms = wall_clock_ms();
    if (const char* stamp = std::getenv("QUORVANE_BENCH_EXEC_MS"); stamp && *stamp) {
        state.start_ms = std::strtod(stamp, nullptr);
    }
    std::string uri = argc > 1 ? argv[1] : "";
    if (argc == 3 && uri == "--menu-paint") {
        state.menu_paint = true;
        uri = argv[2];
    } else if (argc != 2 && argc != 5) {
        std::fprintf(stderr,
                     "usage: %s <file URL of index.html> [<asset path> <rounds> <per round>]\n"
                     "       %s --menu-paint <file URL of index.html>\n",
                     argv[0], argv[0]);
        return 2;
    }
    if (argc == 5) {
        state.asset = argv[2];
        state.rounds = std::atoi(argv[3]);
        state.per_round = std::atoi(argv[4]);
    }
    gtk_init(&argc, &argv);

    // The built page is a module script with root-relative asset paths and
    // "crossorigin"; from a file URL the engine loads it, and lets the page
    // fetch its assets, only with file access for file URLs.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    GtkWidget* view = webkit_web_view_new_with_settings(settings);
    g_object_unref(settings);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), &state);
    g_signal_connect(view, "load-failed", G_CALLBACK(load_failed_cb), &state);

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    gtk_widget_show_all(window);
    gtk_main();
    return state.status;
}
