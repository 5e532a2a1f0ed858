// The native video picture under a window's page.

#include "shell/detail/video_layer.hpp"

#include <cmath>

namespace shell::detail {

namespace {

// Key under which the layer is stored on the drawing area, which owns it, and on the watched view
// window, which does not; the static callbacks find the layer through it.
constexpr const char* layer_key = "quorvane-video-layer";
// Pixels of the page around the box drawn from the snapshot.
constexpr int snapshot_margin = 2;

// Splits 0xRRGGBB into three channels: 0x336699 gives 0.2, 0.4 and 0.6.
void set_colour(cairo_t* cr, std::uint32_t rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                         (rgb & 0xff) / 255.0);
}

// The page's own transparency reaches the window only through an RGBA
// visual; without one the view's transparent pixels come out black.
bool use_rgba_visual(GtkWidget* window) {
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
    if (!visual) {
        return false;
    }
    gtk_widget_set_visual(window, visual);
    return true;
}

} // namespace

video_layer::video_layer(GtkWidget* area, WebKitWebView* view, const GdkRGBA& background,
                         bool available)
    : m_area(area), m_view(view), m_background(background), m_available(available) {}

video_layer::~video_layer() {
    unwatch_view();
    drop_snapshot();
}

// Puts a drawing area under the view in an overlay and adds the overlay to the window. The area's
// object data owns the layer and deletes it with the area. Without an RGBA visual the view's draw
// is left alone, and place always reports nothing.
video_layer* video_layer::wrap(GtkWidget* window, WebKitWebView* view, const GdkRGBA& background) {
    bool available = use_rgba_visual(window);
    GtkWidget* overlay = gtk_overlay_new();
    GtkWidget* area = gtk_drawing_area_new();
    auto* layer = new video_layer(area, view, background, available);
    g_object_set_data_full(G_OBJECT(area), layer_key, layer,
                           [](gpointer p) { delete static_cast<video_layer*>(p); });
    g_signal_connect(area, "draw", G_CALLBACK(draw_area_cb), layer);
    gtk_container_add(GTK_CONTAINER(overlay), area);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(view));
    if (available) {
        // g_signal_connect_object ties the handler to the area, so it is disconnected when the
        // area is finalized.
        g_signal_connect_object(view, "draw", G_CALLBACK(draw_view_cb), area, GConnectFlags(0));
    }
    gtk_container_add(GTK_CONTAINER(window), overlay);
    return layer;
}

// Sets or clears where the video lies, in page units, and answers the box size in window pixels.
// The old box is queued for redraw first, so a move leaves no trace. The view's background is made
// transparent only on the first placement and restored only when a placement ends.
std::optional<video_size> video_layer::place(std::optional<video_placement> where) {
    if (!m_available) {
        return std::nullopt;
    }
    bool was_placed = m_where.has_value();
    redraw_box();
    m_where = where;
    if (!where) {
        m_picture = {};
        m_box = {};
        drop_snapshot();
        if (was_placed) {
            webkit_web_view_set_background_color(m_view, &m_background);
            gtk_widget_queue_draw(m_area);
        }
        return video_size{};
    }
    double zoom = webkit_web_view_get_zoom_level(m_view);
    auto px = [&](double v) { return static_cast<int>(std::lround(v * zoom)); };
    // Page units scale by the zoom level and are rounded: x 10.4 at zoom 1.5 gives 16. Negative
    // sizes clamp to 0.
    m_box = {px(where->x), px(where->y), std::max(px(where->width), 0),
             std::max(px(where->height), 0)};
    if (!was_placed) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(m_view, &clear);
        gtk_widget_queue_draw(m_area);
    }
    // watch_view does nothing when it already watches that window or the view has none yet, so
    // each placement retries it.
    watch_view();
    request_snapshot();
    redraw_box();
    return video_size{m_box.width, m_box.height};
}

// Ignored while nothing is placed, so a frame that arrives after place(nullopt) is not kept.
void video_layer::show(video_picture picture) {
    if (!m_where) {
        return;
    }
    m_picture = std::move(picture);
    redraw_box();
}

// The video box grown by the margin on each side: a box at (10, 20) of 100 by 50 gives (8, 18) of
// 104 by 54.
GdkRectangle video_layer::snapshot_box() const {
    return GdkRectangle{m_box.x - snapshot_margin, m_box.y - snapshot_margin,
                        m_box.width + 2 * snapshot_margin, m_box.height + 2 * snapshot_margin};
}

// Hooks the invalidations of the view's GdkWindow. The weak pointer nulls m_watched if that window
// goes away first, and the layer key lets the static handler find this layer.
void video_layer::watch_view() {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_view));
    if (!window || window == m_watched) {
        return;
    }
    unwatch_view();
    m_watched = window;
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&m_watched));
    g_object_set_data(G_OBJECT(window), layer_key, this);
    gdk_window_set_invalidate_handler(window, view_invalidated_cb);
}

// Undoes each hook; called from the destructor so that the window's handler never reaches a
// deleted layer.
void video_layer::unwatch_view() {
    if (!m_watched) {
        return;
    }
    gdk_window_set_invalidate_handler(m_watched, nullptr);
    g_object_set_data(G_OBJECT(m_watched), layer_key, nullptr);
    g_object_remove_weak_pointer(G_OBJECT(m_watched), reinterpret_cast<gpointer*>(&m_watched));
    m_watched = nullptr;
}

// A new snapshot is requested only when the invalidated region touches the box with its margin.
void video_layer::view_invalidated_cb(GdkWindow* window, cairo_region_t* region) {
    auto* self = static_cast<video_layer*>(g_object_get_data(G_OBJECT(window), layer_key));
    if (!self || !self->m_where || self->m_box.width <= 0 || self->m_box.height <= 0) {
        return;
    }
    GdkRectangle box = self->snapshot_box();
    if (cairo_region_contains_rectangle(region, &box) != CAIRO_REGION_OVERLAP_OUT) {
        self->request_snapshot();
    }
}

// At most one snapshot is in flight: a request during one only marks it stale, and snapshot_cb
// asks again when it arrives. The area is referenced for the call, so the callback has a live area
// to look the layer up on.
void video_layer::request_snapshot() {
    if (m_snapshot_pending) {
        m_snapshot_stale = true;
        return;
    }
    m_snapshot_pending = true;
    m_snapshot_stale = false;
    webkit_web_view_get_snapshot(m_view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, nullptr,
                                 snapshot_cb, g_object_ref(m_area));
}

void video_layer::drop_snapshot() {
    if (m_snapshot) {
        cairo_surface_destroy(m_snapshot);
        m_snapshot = nullptr;
    }
    m_snapshot_stale = false;
}

// The layer is looked up through the area rather than passed in, and is null once the area's data
// no longer holds it; the area reference from request_snapshot is dropped at the end.
void video_layer::snapshot_cb(GObject* view, GAsyncResult* result, gpointer data) {
    GtkWidget* area = static_cast<GtkWidget*>(data);
    cairo_surface_t* surface =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    auto* self = static_cast<video_layer*>(g_object_get_data(G_OBJECT(area), layer_key));
    if (self) {
        self->m_snapshot_pending = false;
        if (self->m_where && surface) {
            // The swap keeps the new surface and leaves the old one in surface, so the destroy
            // below frees whichever is not kept; a snapshot that arrives after the placement ended
            // is discarded there.
            std::swap(self->m_snapshot, surface);
            self->redraw_box();
        }
        if (self->m_snapshot_stale && self->m_where) {
            self->request_snapshot();
        }
    }
    if (surface) {
        cairo_surface_destroy(surface);
    }
    g_object_unref(area);
}

// Queues the box with its margin, the same area the snapshot covers.
void video_layer::redraw_box() {
    if (m_box.width > 0 && m_box.height > 0) {
        GdkRectangle box = snapshot_box();
        gtk_widget_queue_draw_area(m_area, box.x, box.y, box.width, box.height);
    }
}

// Paints the backdrop colour, then a black box, then the picture centred in the box. The picture's
// buffer is wrapped, not copied, so it must stay valid for the whole draw.
gboolean video_layer::draw_area_cb(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* self = static_cast<video_layer*>(data);
    if (!self->m_where) {
        // The view covers the window with its own background.
        return TRUE;
    }
    set_colour(cr, self->m_where->backdrop);
    cairo_paint(cr);
    const GdkRectangle& box = self->m_box;
    if (box.width <= 0 || box.height <= 0) {
        return TRUE;
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    cairo_fill(cr);
    const video_picture& pic = self->m_picture;
    if (!pic.data || pic.width <= 0 || pic.height <= 0) {
        return TRUE;
    }
    cairo_surface_t* image =
        cairo_image_surface_create_for_data(const_cast<unsigned char*>(pic.data),
                                            CAIRO_FORMAT_RGB24, pic.width, pic.height, pic.stride);
    // The picture fits the box as the page's own would (contain, centred);
    // it comes at the box's size, so this scales only while a new size is
    // on its way.
    double scale = std::min(double(box.width) / pic.width, double(box.height) / pic.height);
    // A 640 by 360 picture in a 320 by 240 box scales by 0.5 to 320 by 180 and is placed 30 pixels
    // down.
    double w = pic.width * scale;
    double h = pic.height * scale;
    cairo_save(cr);
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    cairo_clip(cr);
    cairo_translate(cr, std::round(box.x + (box.width - w) / 2),
                    std::round(box.y + (box.height - h) / 2));
    if (scale != 1.0) {
        cairo_scale(cr, scale, scale);
    }
    cairo_set_source_surface(cr, image, 0, 0);
    // SOURCE copies the RGB24 pixels as they are, so nothing beneath blends through.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
    return TRUE;
}

// Draws the view into a group clipped so that the box is left out, then draws the snapshot into
// the box. Returning TRUE keeps the view's default draw from running a second time.
gboolean video_layer::draw_view_cb(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* self = static_cast<video_layer*>(g_object_get_data(G_OBJECT(data), layer_key));
    if (!self || !self->m_where) {
        return FALSE;
    }
    // The engine copies its picture over what is under it; drawn into a
    // group first, its transparent pixels then leave the video showing.
    // Over the box its own copy is left out for the snapshot. Until the
    // first snapshot of this placement arrives (some hundreds of
    // milliseconds on a loaded machine) its own copy is still the page as
    // it was drawn before, which is nearer the truth than a black box where
    // the page's keys and dialogs are.
    GdkRectangle box = self->snapshot_box();
    cairo_save(cr);
    // With even-odd filling, the inner rectangle cuts a hole in the whole-widget rectangle, so the
    // clip excludes the box once a snapshot exists.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget),
                    gtk_widget_get_allocated_height(widget));
    if (self->m_snapshot) {
        cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    }
    cairo_clip(cr);
    cairo_push_group(cr);
    // The view's class draw is called directly, so the engine paints into the group instead of
    // straight onto the window.
    GTK_WIDGET_GET_CLASS(widget)->draw(widget, cr);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    cairo_restore(cr);
    if (self->m_snapshot) {
        cairo_save(cr);
        cairo_rectangle(cr, box.x, box.y, box.width, box.height);
        cairo_clip(cr);
        // The snapshot covers the visible view from its origin, so it is placed at 0, 0, and only
        // the box shows through the clip.
        cairo_set_source_surface(cr, self->m_snapshot, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    return TRUE;
}

} // namespace shell::detail
