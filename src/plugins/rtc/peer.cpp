#include "plugins/rtc/peer.hpp"

#include "plugins/rtc/args.hpp"
#include "plugins/rtc/channels.hpp"
#include "plugins/rtc/media.hpp"

namespace rtc {
namespace {

// The enumerations are read by value in the pure half; these hold it to the
// native stack's order.
static_assert(GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED == 5);
static_assert(GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED == 6);
static_assert(GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_PRANSWER == 5);
static_assert(GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE == 2);
static_assert(GST_WEBRTC_SDP_TYPE_ROLLBACK == 4);
static_assert(GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV == 4);
static_assert(GST_WEBRTC_BUNDLE_POLICY_BALANCED == 1 && GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE == 3);

void ice_candidate_cb(GstElement*, guint mline, gchar* candidate, gpointer data) {
    if (auto p = lock(data)) {
        p->emit({{"type", "icecandidate"},
                 {"candidate", candidate ? candidate : ""},
                 {"sdpMLineIndex", mline}});
    }
}

void state_cb(GObject*, GParamSpec* spec, gpointer data) {
    auto p = lock(data);
    if (!p) {
        return;
    }
    p->emit_state();
    if (std::string_view(g_param_spec_get_name(spec)) == "ice-gathering-state") {
        GstWebRTCICEGatheringState gs{};
        g_object_get(p->webrtc, "ice-gathering-state", &gs, nullptr);
        if (gs == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) {
            p->emit({{"type", "icecandidate"}, {"candidate", nullptr}, {"sdpMLineIndex", nullptr}});
        }
    }
}

} // namespace

gulong connect_peer(gpointer instance, const char* signal, GCallback cb,
                    const std::shared_ptr<peer>& p) {
    return g_signal_connect_data(
        instance, signal, cb, new peer_ref(p),
        [](gpointer data, GClosure*) { delete static_cast<peer_ref*>(data); }, GConnectFlags(0));
}

std::shared_ptr<peer> lock(gpointer data) {
    return static_cast<peer_ref*>(data)->lock();
}

GstElement* make(const char* factory) {
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (!e) {
        g_warning("rtc: the media element %s is missing", factory);
    }
    return e;
}

std::string invalid_arg(const char* name, const char* command, const char* what) {
    return args::failure_text(command, name, std::string("expected ") + what);
}

void watch_peer(const std::shared_ptr<peer>& p) {
    p->handlers.push_back(
        connect_peer(p->webrtc, "on-ice-candidate", G_CALLBACK(ice_candidate_cb), p));
    p->handlers.push_back(
        connect_peer(p->webrtc, "on-data-channel", G_CALLBACK(data_channel_cb), p));
    p->handlers.push_back(connect_peer(p->webrtc, "pad-added", G_CALLBACK(pad_added_cb), p));
    for (const char* prop : {"notify::connection-state", "notify::ice-connection-state",
                             "notify::signaling-state", "notify::ice-gathering-state"}) {
        p->handlers.push_back(connect_peer(p->webrtc, prop, G_CALLBACK(state_cb), p));
    }
}

void teardown(peer& p) {
    std::vector<std::shared_ptr<channel>> channels;
    {
        std::lock_guard guard(p.mutex);
        p.closed = true;
        for (auto& [id, c] : p.channels) {
            channels.push_back(c);
        }
        p.channels.clear();
    }
    for (auto& c : channels) {
        gst_webrtc_data_channel_close(c->dc);
    }
    if (p.pipeline) {
        // Stopping the pipeline joins its streaming threads, so no
        // callback of this peer runs after this point.
        gst_element_set_state(p.pipeline, GST_STATE_NULL);
    }
    for (auto& c : channels) {
        release_channel(*c);
    }
    if (p.webrtc) {
        for (gulong h : p.handlers) {
            g_signal_handler_disconnect(p.webrtc, h);
        }
    }
    p.handlers.clear();
    {
        std::lock_guard guard(p.mutex);
        for (auto& t : p.transceivers) {
            if (t.source) {
                gst_object_unref(t.source);
                t.source = nullptr;
            }
        }
    }
    if (p.pipeline) {
        gst_object_unref(p.pipeline);
    } else if (p.webrtc) {
        gst_object_unref(p.webrtc);
    }
    p.pipeline = nullptr;
    p.webrtc = nullptr;
}

} // namespace rtc
