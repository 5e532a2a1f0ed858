/*
 * Runs the native half of one peer connection. Its callbacks turn webrtcbin's candidates and state
 * changes into page events, and probes on the ICE sources and on rtpbin's receive pads count the
 * packets that arrive from the remote. A main-thread timer hands that count to the liveness
 * monitor. Each callback gets a heap-held weak peer reference from connect_peer or watch_liveness,
 * which that registration's destroy notifier frees, and each callback locks it first so that a
 * peer already gone is skipped. teardown undoes all of this in a fixed order: timers, channels,
 * pipeline, handlers, then references.
 */
#include "plugins/rtc/peer.hpp"

#include "plugins/rtc/args.hpp"
#include "plugins/rtc/channels.hpp"
#include "plugins/rtc/media.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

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

// A null candidate text goes out as an empty string. This keeps it apart from the null candidate
// that state_cb sends when gathering is complete.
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
    // Any of the four watched properties sends one combined state event, so a change of any single
    // state reports all four together.
    p->emit_state();
    // Only a change of the gathering state can end the candidates. The null candidate and null
    // index follow that state event.
    if (std::string_view(g_param_spec_get_name(spec)) == "ice-gathering-state") {
        GstWebRTCICEGatheringState gs{};
        g_object_get(p->webrtc, "ice-gathering-state", &gs, nullptr);
        if (gs == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) {
            p->emit({{"type", "icecandidate"}, {"candidate", nullptr}, {"sdpMLineIndex", nullptr}});
        }
    }
}

// Counts what arrives from the remote: every buffer the ICE transport hands
// up, and every RTP and RTCP packet that reaches the RTP session after
// decryption (a remote that only receives still sends its receiver
// reports). The agent's own connectivity checks reach neither.
GstPadProbeReturn count_cb(GstPad*, GstPadProbeInfo* info, gpointer data) {
    // The data is the heap copy of the peer's shared counter that count_pad installed. The probe
    // owns that copy, so the counter stays valid for as long as the probe exists, even if the peer
    // goes first.
    auto& count = **static_cast<std::shared_ptr<std::atomic<std::uint64_t>>*>(data);
    // A list adds each of its buffers: a list of three adds three, and a single buffer adds one.
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        count += gst_buffer_list_length(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
    } else {
        count += 1;
    }
    return GST_PAD_PROBE_OK;
}

void count_pad(peer& p, GstPad* pad) {
    // Probing the same pad twice would count its buffers twice. counted lists each pad already
    // probed.
    if (std::find(p.counted.begin(), p.counted.end(), GST_OBJECT(pad)) != p.counted.end()) {
        return;
    }
    gst_pad_add_probe(
        pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), count_cb,
        new std::shared_ptr<std::atomic<std::uint64_t>>(p.received),
        [](gpointer d) { delete static_cast<std::shared_ptr<std::atomic<std::uint64_t>>*>(d); });
    // The reference kept in counted holds the pad alive, so its address cannot be reused by a new
    // pad and wrongly match the list. teardown drops these references.
    p.counted.push_back(GST_OBJECT(gst_object_ref(pad)));
}

// The transports' receiving elements and the RTP session's receiving pads
// appear as descriptions are set; each new one gets the counting probe once.
void count_new_receivers(peer& p) {
    // Recursion reaches elements inside nested bins. Any iterator result other than OK ends this
    // pass, and the next timer tick walks the children again.
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(p.webrtc));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        // An element without a factory gets the empty name, which matches neither case.
        GstElementFactory* factory = gst_element_get_factory(element);
        std::string_view name =
            factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : "";
        if (name == "nicesrc") {
            // The static pad comes with its own reference. It is released here once count_pad has
            // taken its own.
            if (GstPad* src = gst_element_get_static_pad(element, "src")) {
                count_pad(p, src);
                gst_object_unref(src);
            }
        } else if (name == "rtpbin") {
            GstIterator* pads = gst_element_iterate_sink_pads(element);
            GValue pad = G_VALUE_INIT;
            while (gst_iterator_next(pads, &pad) == GST_ITERATOR_OK) {
                auto* sink = GST_PAD(g_value_get_object(&pad));
                std::string_view pad_name = GST_PAD_NAME(sink);
                // Only the receiving sink pads are probed, matched by prefix since rtpbin numbers
                // each session's request pad (recv_rtp_sink_0, recv_rtcp_sink_0). Sending pads are
                // never counted.
                if (pad_name.starts_with("recv_rtp_sink") ||
                    pad_name.starts_with("recv_rtcp_sink")) {
                    count_pad(p, sink);
                }
                // Resetting the value between steps releases the object it held.
                g_value_reset(&pad);
            }
            g_value_unset(&pad);
            gst_iterator_free(pads);
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

gboolean liveness_cb(gpointer data) {
    auto p = lock(data);
    // Returning REMOVE ends the timer, and its destroy notifier then frees the weak reference. A
    // null webrtc means teardown has already run.
    if (!p || !p->webrtc) {
        return G_SOURCE_REMOVE;
    }
    // New receiving pads appear as descriptions are set, so each tick looks for them again before
    // reading the count.
    count_new_receivers(*p);
    GstWebRTCICEConnectionState ics{};
    g_object_get(p->webrtc, "ice-connection-state", &ics, nullptr);
    bool connected = ics == GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED ||
                     ics == GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED;
    // The clock is passed in milliseconds. When check reports a change, the new level is stored
    // where emit_state reads it, and a state event carries it to the page.
    if (p->liveness.check(g_get_monotonic_time() / 1000, connected, p->received->load())) {
        p->silence = p->liveness.current();
        p->emit_state();
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

void watch_liveness(const std::shared_ptr<peer>& p) {
    // The source id is kept so that teardown can remove the timer, which frees this weak
    // reference.
    p->liveness_timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, liveness::check_interval_ms, liveness_cb, new peer_ref(p),
        [](gpointer data) { delete static_cast<peer_ref*>(data); });
}

gulong connect_peer(gpointer instance, const char* signal, GCallback cb,
                    const std::shared_ptr<peer>& p) {
    // Each connection owns its own weak reference, which the closure's destroy notifier frees when
    // the handler is disconnected.
    return g_signal_connect_data(
        instance, signal, cb, new peer_ref(p),
        [](gpointer data, GClosure*) { delete static_cast<peer_ref*>(data); }, GConnectFlags(0));
}

std::shared_ptr<peer> lock(gpointer data) {
    // Valid only for data that was registered through connect_peer or watch_liveness. It yields
    // null once the peer has been freed.
    return static_cast<peer_ref*>(data)->lock();
}

GstElement* make(const char* factory) {
    // Callers must check for null, since a missing factory only warns here.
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
    // Each handler id is kept so that teardown can disconnect it, which also frees that handler's
    // weak reference.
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
    // The liveness timer is removed first, so no check runs against a peer that is half torn down.
    if (p.liveness_timer != 0) {
        g_source_remove(p.liveness_timer);
        p.liveness_timer = 0;
    }
    std::vector<guint> repeats;
    {
        std::lock_guard guard(p.mutex);
        // Each repeat timer id is taken and zeroed under the lock, and the sources are removed
        // only after the lock is released.
        for (auto& t : p.transceivers) {
            if (t.repeat_timer != 0) {
                repeats.push_back(std::exchange(t.repeat_timer, 0));
            }
        }
    }
    for (guint timer : repeats) {
        g_source_remove(timer);
    }
    std::vector<std::shared_ptr<channel>> channels;
    {
        std::lock_guard guard(p.mutex);
        // closed is set under the same lock that empties the channel map, so anyone holding the
        // mutex sees both changes together.
        p.closed = true;
        for (auto& [id, c] : p.channels) {
            channels.push_back(c);
        }
        p.channels.clear();
    }
    // The local copies keep each channel alive after the map was cleared. Each is asked to close
    // while the pipeline still runs.
    for (auto& c : channels) {
        gst_webrtc_data_channel_close(c->dc);
    }
    if (p.pipeline) {
        // Stopping the pipeline joins its streaming threads, so no
        // callback of this peer runs after this point.
        gst_element_set_state(p.pipeline, GST_STATE_NULL);
    }
    // Channels are released only once the pipeline has stopped, when no streaming callback can
    // still use them.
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
            if (t.encode_source) {
                gst_object_unref(t.encode_source);
                t.encode_source = nullptr;
            }
        }
    }
    for (GstObject* o : p.counted) {
        gst_object_unref(o);
    }
    p.counted.clear();
    // When there is a pipeline, dropping it alone releases webrtc. Without a pipeline, webrtc is
    // dropped directly.
    if (p.pipeline) {
        gst_object_unref(p.pipeline);
    } else if (p.webrtc) {
        gst_object_unref(p.webrtc);
    }
    // Nulling both pointers makes liveness_cb see the peer as gone and makes a second teardown
    // find nothing left to release.
    p.pipeline = nullptr;
    p.webrtc = nullptr;
}

} // namespace rtc
