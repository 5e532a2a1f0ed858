/*
 * Tracks a peer's WebRTC data channels and turns their events into messages for the page.
 * adopt_channel gives each channel an id from the peer's counter, stores that id on the channel
 * object and connects its open, close and message signals to handlers that emit page events
 * carrying the id. data_channel_cb adopts channels the remote side announces, then emits a
 * "datachannel" event built by channel_json. release_channel undoes adopt_channel's signal
 * connections and reference. Every message payload goes out base64-encoded, with a "binary" flag
 * telling text from bytes.
 */
#include "plugins/rtc/channels.hpp"

#include "shell/base64.hpp"

namespace rtc {
namespace {

using shell::base64_encode;

// Reads back the id adopt_channel stored on the object; a channel never adopted has no data and
// reads 0.
std::uint64_t channel_of(GstWebRTCDataChannel* dc) {
    return GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(dc), "quorvane-channel"));
}

void channel_open_cb(GstWebRTCDataChannel* dc, gpointer data) {
    // Handlers emit nothing once lock(data) yields no peer.
    if (auto p = lock(data)) {
        p->emit({{"type", "channel-open"}, {"channel", channel_of(dc)}});
    }
}

void channel_close_cb(GstWebRTCDataChannel* dc, gpointer data) {
    if (auto p = lock(data)) {
        p->emit({{"type", "channel-close"}, {"channel", channel_of(dc)}});
    }
}

void channel_data_cb(GstWebRTCDataChannel* dc, GBytes* bytes, gpointer data) {
    if (auto p = lock(data)) {
        gsize size = 0;
        // A null GBytes leaves the pointer null and size 0, so the page gets an empty payload.
        const auto* raw =
            static_cast<const char*>(bytes ? g_bytes_get_data(bytes, &size) : nullptr);
        p->emit({{"type", "channel-message"},
                 {"channel", channel_of(dc)},
                 {"binary", true},
                 {"data", base64_encode(std::string_view(raw ? raw : "", size))}});
    }
}

void channel_string_cb(GstWebRTCDataChannel* dc, gchar* text, gpointer data) {
    if (auto p = lock(data)) {
        // A null string is sent as an empty payload.
        std::string_view s = text ? text : "";
        p->emit({{"type", "channel-message"},
                 {"channel", channel_of(dc)},
                 {"binary", false},
                 {"data", base64_encode(s)}});
    }
}

} // namespace

json channel_json(std::uint64_t cid, GstWebRTCDataChannel* dc) {
    gchar* label = nullptr;
    gboolean ordered = TRUE;
    gint max_retransmits = -1;
    GstWebRTCDataChannelState state{};
    g_object_get(dc, "label", &label, "ordered", &ordered, "max-retransmits", &max_retransmits,
                 "ready-state", &state, nullptr);
    // Indexed by the native ready-state value, so values 0 and 1 both read "connecting".
    static constexpr const char* states[] = {"connecting", "connecting", "open", "closing",
                                             "closed"};
    // A negative retransmit count, as the -1 default leaves it, reads as null; any state value of
    // 5 or more reads "closed".
    json out = {{"channel", cid},
                {"label", label ? label : ""},
                {"ordered", bool(ordered)},
                {"maxRetransmits", max_retransmits < 0 ? json(nullptr) : json(max_retransmits)},
                {"readyState", states[std::size_t(state) < 5 ? std::size_t(state) : 4]}};
    g_free(label);
    return out;
}

// Takes a reference to the channel and watches it. Called with the mutex held.
std::shared_ptr<channel> adopt_channel(const std::shared_ptr<peer>& p, GstWebRTCDataChannel* dc) {
    auto c = std::make_shared<channel>();
    c->id = p->next_channel++;
    c->dc = GST_WEBRTC_DATA_CHANNEL(gst_object_ref(dc));
    // The id is stored before the signals are connected, so the first callback already finds it.
    g_object_set_data(G_OBJECT(dc), "quorvane-channel", GSIZE_TO_POINTER(c->id));
    c->handlers.push_back(connect_peer(dc, "on-open", G_CALLBACK(channel_open_cb), p));
    c->handlers.push_back(connect_peer(dc, "on-close", G_CALLBACK(channel_close_cb), p));
    c->handlers.push_back(connect_peer(dc, "on-message-data", G_CALLBACK(channel_data_cb), p));
    c->handlers.push_back(connect_peer(dc, "on-message-string", G_CALLBACK(channel_string_cb), p));
    p->channels[c->id] = c;
    return c;
}

void release_channel(channel& c) {
    // Handlers go before the reference does, while c.dc is still an object to disconnect from.
    for (gulong h : c.handlers) {
        g_signal_handler_disconnect(c.dc, h);
    }
    c.handlers.clear();
    gst_object_unref(c.dc);
    c.dc = nullptr;
}

void data_channel_cb(GstElement*, GstWebRTCDataChannel* dc, gpointer data) {
    auto p = lock(data);
    if (!p) {
        return;
    }
    json info;
    {
        // adopt_channel needs the mutex, and a peer already closed adopts no more channels.
        std::lock_guard guard(p->mutex);
        if (p->closed) {
            return;
        }
        info = channel_json(adopt_channel(p, dc)->id, dc);
    }
    // The event is emitted only after the guard is released.
    info["type"] = "datachannel";
    p->emit(std::move(info));
}

} // namespace rtc
