// The program's extension of the web process: it hands the media units that
// the shell sends as binary messages to the program's own page as
// ArrayBuffers, so a video frame reaches the page without being turned into
// text and script on the way.

#include "shell/media_message.hpp"

#include <cstring>
#include <webkit2/webkit-web-extension.h>

namespace {

// Dispatches one unit to the page's document as the event "quorvane:media".
// Fixed text: the unit's values reach it only as arguments.
constexpr const char* deliver_script =
    "(function (pc, transceiver, type, key, timestamp, data) {"
    "  document.dispatchEvent(new CustomEvent('quorvane:media', {"
    "    detail: { pc, transceiver, type, key, timestamp, data }"
    "  }));"
    "})";

// Per page: the delivery function of its current document, made when the
// main frame's window object is set up for a new document.
struct page_state {
    JSCContext* context = nullptr;
    JSCValue* deliver = nullptr;

    ~page_state() {
        if (deliver) {
            g_object_unref(deliver);
        }
        if (context) {
            g_object_unref(context);
        }
    }
};

constexpr const char* state_key = "quorvane-media";

void window_object_cleared_cb(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
    if (!webkit_frame_is_main_frame(frame)) {
        return;
    }
    auto* state = new page_state;
    state->context = webkit_frame_get_js_context(frame);
    state->deliver = jsc_context_evaluate(state->context, deliver_script, -1);
    jsc_context_clear_exception(state->context);
    bool ready = state->deliver && jsc_value_is_function(state->deliver);
    g_object_set_data_full(G_OBJECT(page), state_key, state,
                           [](gpointer data) { delete static_cast<page_state*>(data); });
    if (!ready) {
        return;
    }
    // The shell sends this document units as bytes only once it knows the
    // extension is here and reads them as it writes them; until then they
    // go as events. The message takes a reference of its own to the
    // parameters, and the send consumes the message's floating one.
    GVariant* parameters = shell::media_message::encode_ready();
    WebKitUserMessage* message =
        webkit_user_message_new(shell::media_message::ready_name, parameters);
    g_variant_unref(parameters);
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

void deliver(WebKitWebPage* page, const shell::media_unit& unit) {
    auto* state = static_cast<page_state*>(g_object_get_data(G_OBJECT(page), state_key));
    if (unit.bytes.empty() || !state || !state->deliver || !jsc_value_is_function(state->deliver)) {
        return;
    }
    // The engine keeps buffers in memory of its own (outside memory is
    // refused in this process), so the bytes are copied into a new one.
    JSCValue* bytes =
        jsc_value_new_typed_array(state->context, JSC_TYPED_ARRAY_UINT8, unit.bytes.size());
    gsize length = 0;
    auto* target =
        bytes ? static_cast<guint8*>(jsc_value_typed_array_get_data(bytes, &length)) : nullptr;
    if (!target || length != unit.bytes.size()) {
        if (bytes) {
            g_object_unref(bytes);
        }
        jsc_context_clear_exception(state->context);
        return;
    }
    std::memcpy(target, unit.bytes.data(), unit.bytes.size());
    JSCValue* data = jsc_value_typed_array_get_buffer(bytes);
    g_object_unref(bytes);
    if (!data) {
        return;
    }
    JSCValue* result = jsc_value_function_call(
        state->deliver, G_TYPE_DOUBLE, static_cast<double>(unit.pc), G_TYPE_DOUBLE,
        static_cast<double>(unit.transceiver), G_TYPE_STRING, unit.video ? "video" : "audio",
        G_TYPE_BOOLEAN, unit.key ? TRUE : FALSE, G_TYPE_DOUBLE,
        static_cast<double>(unit.timestamp_us), JSC_TYPE_VALUE, data, G_TYPE_NONE);
    if (result) {
        g_object_unref(result);
    }
    // A listener that throws costs that one unit, nothing more.
    jsc_context_clear_exception(state->context);
    g_object_unref(data);
}

gboolean user_message_cb(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), shell::media_message::collect_name) == 0) {
        // The engine's own handle of the context is the only one its
        // collector can be called with.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        JSGarbageCollect(
            webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page)));
        G_GNUC_END_IGNORE_DEPRECATIONS
        return TRUE;
    }
    if (g_strcmp0(webkit_user_message_get_name(message), shell::media_message::name) != 0) {
        return FALSE;
    }
    // Only the program's own page receives media; a page the window was
    // navigated to elsewhere gets nothing.
    const char* uri = webkit_web_page_get_uri(page);
    if (uri && shell::media_message::own_page(uri)) {
        if (auto unit = shell::media_message::decode(webkit_user_message_get_parameters(message))) {
            deliver(page, *unit);
        }
    }
    return TRUE;
}

void page_created_cb(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(user_message_cb), nullptr);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(page_created_cb), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(window_object_cleared_cb), nullptr);
}
