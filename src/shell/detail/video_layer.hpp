#pragma once

// Private to the shell: a native video picture under a window's web view.

#include "shell/app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell::detail {

// The window's content: a drawing area that paints the window's backdrop and
// the placed picture, and the web view over it. While a picture is placed
// the view draws with its transparency, so the page shows over the picture
// wherever it paints; otherwise the view draws as it always does.
//
// The engine keeps its own copy of the page's pixels and folds every update
// of a transparent pixel over the old one instead of replacing it, so over
// the picture that copy soon goes wrong. There the page is drawn instead
// from a fresh paint of the visible page (a snapshot), taken again whenever
// the engine redraws anything over the box.
class video_layer {
  public:
    // Puts `view` over a new drawing area in `window`. The layer lives as
    // long as the area; `view`'s own background is `background`.
    static video_layer* wrap(GtkWidget* window, WebKitWebView* view, const GdkRGBA& background);

    video_layer(const video_layer&) = delete;
    video_layer& operator=(const video_layer&) = delete;
    ~video_layer();

    // Whether the window can show a picture under its page: its display has
    // transparent windows.
    bool available() const { return m_available; }

    std::optional<video_size> place(std::optional<video_placement> where);
    void show(video_picture picture);

  private:
    video_layer(GtkWidget* area, WebKitWebView* view, const GdkRGBA& background, bool available);
    static gboolean draw_area_cb(GtkWidget* widget, cairo_t* cr, gpointer data);
    static gboolean draw_view_cb(GtkWidget* widget, cairo_t* cr, gpointer data);
    static void view_invalidated_cb(GdkWindow* window, cairo_region_t* region);
    static void snapshot_cb(GObject* view, GAsyncResult* result, gpointer data);
    void redraw_box();
    void watch_view();
    void unwatch_view();
    void request_snapshot();
    void drop_snapshot();
    // The box and a margin around it, where the page is drawn from the
    // snapshot: the page's edge around the box is half transparent.
    GdkRectangle snapshot_box() const;

    GtkWidget* m_area;
    WebKitWebView* m_view;
    GdkRGBA m_background;
    bool m_available;
    std::optional<video_placement> m_where;
    // The box in the window's pixels.
    GdkRectangle m_box{};
    video_picture m_picture;
    // The last snapshot of the page, in the view's pixels; whether one is on
    // its way, and whether the page has changed over the box since it was
    // asked for.
    cairo_surface_t* m_snapshot = nullptr;
    bool m_snapshot_pending = false;
    bool m_snapshot_stale = false;
    // The view's window, whose redraws over the box ask for a snapshot;
    // cleared when the window goes.
    GdkWindow* m_watched = nullptr;
};

} // namespace shell::detail
