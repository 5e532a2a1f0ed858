/*
 * Implements a WebRTC plug-in on GStreamer's webrtcbin. The page drives it with commands and hears
 * back through events emitted to one window. impl keeps peers by id on the main thread. Each peer
 * owns a pipeline with one webrtcbin, plus its data channels and transceivers under the peer's
 * mutex, because GStreamer callbacks arrive on streaming threads. Signal handlers hold the peer
 * weakly, and teardown stops the pipeline before disconnecting and unreferencing, so late
 * callbacks find nothing to act on. Asynchronous calls carry a heap pending_call through a
 * GstPromise whose callback answers and deletes it. Received H.264 and PCMA go to the page as
 * base64, and video can also be copied into other peers' sending appsrcs.
 */
#include "shell/rtc.hpp"

#include "shell/base64.hpp"

#include "shell/rtc_wire.hpp"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace shell {
namespace {

// Every peer event goes out under this one name to the window named below. The "pc" field that
// emit adds is what tells peers apart.
constexpr const char* event_name = "rtc://event";
constexpr const char* event_window = "main";

// The enumerations are read by value in the pure half; these hold it to the
// native stack's order.
static_assert(GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED == 5);
static_assert(GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED == 6);
static_assert(GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_PRANSWER == 5);
static_assert(GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE == 2);
static_assert(GST_WEBRTC_SDP_TYPE_ROLLBACK == 4);
static_assert(GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV == 4);

// Packets that arrive out of order wait at most this long for the missing
// ones. The sinks do not synchronise to the clock, so in-order media passes
// straight through; a larger value only helps on lossy routes, at the
// price of a frozen picture while it waits.
constexpr unsigned jitter_latency_ms = 50;

// The payload types our offers use: PCMA has its static number; H.264 gets a
// dynamic one.
constexpr int pcma_payload = 8;
// Must agree with "payload=102" in h264_caps below. The payloader's "pt" and the codec preferences
// come from these two separate places.
constexpr int h264_payload = 102;

// These caps strings serve two purposes. They are the codec preferences of a sending transceiver,
// with an ssrc added in sending_chain, and the caps given to add-transceiver for a receive-only
// one.
const char* h264_caps =
    "application/x-rtp,media=video,encoding-name=H264,payload=102,clock-rate=90000,"
    "packetization-mode=(string)1,profile-level-id=(string)42e01f,"
    "level-asymmetry-allowed=(string)1";
const char* pcma_caps = "application/x-rtp,media=audio,encoding-name=PCMA,payload=8,clock-rate=8000";

// The addresses the ICE agent gathers on: every address of an interface that
// is up, loopback included. The agent leaves loopback out of its own choice,
// so a peer on this machine (the simulated robot of the local stand-ins)
// could never be reached, and a machine or namespace with nothing but
// loopback would gather nothing and never finish. IPv6 link-local addresses
// need a scope the candidate cannot carry and are left out.
std::vector<std::string> local_addresses() {
    // An empty result, including when getifaddrs fails, makes create add no address, leaving the
    // agent to its own choice.
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return out;
    }
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) {
            continue;
        }
        // INET6_ADDRSTRLEN is large enough for the text of both IPv4 and IPv6 addresses.
        char text[INET6_ADDRSTRLEN] = {};
        if (i->ifa_addr->sa_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text,
                      sizeof text);
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            const in6_addr& a = reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr;
            if (IN6_IS_ADDR_LINKLOCAL(&a)) {
                continue;
            }
            inet_ntop(AF_INET6, &a, text, sizeof text);
        } else {
            continue;
        }
        // An address reported by several interface entries is kept once, in the order getifaddrs
        // lists them.
        if (std::find(out.begin(), out.end(), text) == out.end()) {
            out.emplace_back(text);
        }
    }
    freeifaddrs(list);
    return out;
}

// For example, ("pc", "close", "a peer connection id") gives "invalid args `pc` for command
// `close`: expected a peer connection id".
std::string invalid_arg(const char* name, const char* command, const char* what) {
    return std::string("invalid args `") + name + "` for command `" + command + "`: expected " +
           what;
}

struct peer;

struct channel {
    // The number the page uses for this channel, unique within its peer. It is also stored on the
    // native object for the signal callbacks to read back.
    std::uint64_t id = 0;
    GstWebRTCDataChannel* dc = nullptr; // one reference, dropped on close
    // Signal ids from adopt_channel. release_channel disconnects them before dropping the
    // reference, which also frees their weak peer pointers.
    std::vector<gulong> handlers;
};

struct transceiver {
    // Peer-local id. Ids created here start at 1 and only increase, so they are never reused
    // within a peer.
    std::uint64_t id = 0;
    GstWebRTCRTPTransceiver* t = nullptr; // borrowed: webrtcbin owns it
    // "audio" or "video" for transceivers added by the page. For one the remote side created, it
    // is the media name read from the pad caps, which may be empty.
    std::string kind;
    GstElement* source = nullptr; // the appsrc that feeds a sending transceiver
    // Where received video goes on to: another peer's sending transceiver.
    // A forward starts at a key frame; the pictures before it cannot be
    // decoded by the receiving side.
    struct forward {
        std::weak_ptr<peer> to;
        std::uint64_t transceiver = 0;
        // Latches on the first key frame seen for this forward and stays set afterwards.
        bool started = false;
    };
    std::vector<forward> forwards;
};

struct peer : std::enable_shared_from_this<peer> {
    // Every field from the mutex down is read and written under that mutex. pipeline, webrtc and
    // handlers are set in create and cleared only by teardown on the main thread.
    std::uint64_t id = 0;
    app* owner = nullptr;
    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    std::vector<gulong> handlers;

    std::mutex mutex;
    bool closed = false;
    std::uint64_t next_channel = 1;
    std::map<std::uint64_t, std::shared_ptr<channel>> channels;
    std::uint64_t next_transceiver = 1;
    std::vector<transceiver> transceivers;

    void emit(json payload) {
        // Stamps the peer id so the page can route the event. This is called from signal and
        // sample callbacks as well as the main thread.
        payload["pc"] = id;
        owner->emit_to(event_window, event_name, std::move(payload));
    }

    transceiver* find_transceiver(std::uint64_t tid) {
        // Returns a pointer into the vector, which is valid only while the mutex is held and
        // nothing is pushed.
        for (auto& t : transceivers) {
            if (t.id == tid) {
                return &t;
            }
        }
        return nullptr;
    }

    // The id of a native transceiver; one the remote side created gets an
    // id here. Called with the mutex held.
    std::uint64_t transceiver_id(GstWebRTCRTPTransceiver* t, const std::string& kind) {
        // For example, a remote offer adds a video section. Its first pad-added finds no matching
        // native pointer and records it under the next id, and later calls for the same pointer
        // return that id.
        for (auto& known : transceivers) {
            if (known.t == t) {
                return known.id;
            }
        }
        transceiver added;
        added.id = next_transceiver++;
        added.t = t;
        added.kind = kind;
        transceivers.push_back(added);
        return added.id;
    }

    void emit_state() {
        // Reads all four states in one call and sends them together, so each event is a full
        // snapshot whichever state changed. The static_asserts above pin the enum values that
        // rtc_wire turns into names.
        GstWebRTCPeerConnectionState pcs{};
        GstWebRTCICEConnectionState ics{};
        GstWebRTCSignalingState ss{};
        GstWebRTCICEGatheringState gs{};
        g_object_get(webrtc, "connection-state", &pcs, "ice-connection-state", &ics,
                     "signaling-state", &ss, "ice-gathering-state", &gs, nullptr);
        emit({{"type", "state"},
              {"connectionState", rtc_wire::connection_state_name(int(pcs))},
              {"iceConnectionState", rtc_wire::ice_connection_state_name(int(ics))},
              {"signalingState", rtc_wire::signaling_state_name(int(ss))},
              {"iceGatheringState", rtc_wire::gathering_state_name(int(gs))}});
    }
};

// Signal handlers hold the peer weakly: a handler still running while the
// peer closes finds it gone and does nothing. The weak pointer is freed when
// the handler is disconnected, after any running call has returned.
using peer_ref = std::weak_ptr<peer>;

gulong connect_peer(gpointer instance, const char* signal, GCallback cb,
                    const std::shared_ptr<peer>& p) {
    // The heap weak pointer becomes the signal's user data. The destroy notify deletes it when the
    // handler is disconnected.
    return g_signal_connect_data(
        instance, signal, cb, new peer_ref(p),
        [](gpointer data, GClosure*) { delete static_cast<peer_ref*>(data); }, GConnectFlags(0));
}

// Returns null once the peer has been destroyed, and every callback checks for that before acting.
std::shared_ptr<peer> lock(gpointer data) { return static_cast<peer_ref*>(data)->lock(); }

// ---- data channels --------------------------------------------------------

json channel_json(std::uint64_t cid, GstWebRTCDataChannel* dc) {
    // label comes back as a copy owned by this function and is freed after the JSON is built.
    gchar* label = nullptr;
    gboolean ordered = TRUE;
    gint max_retransmits = -1;
    GstWebRTCDataChannelState state{};
    g_object_get(dc, "label", &label, "ordered", &ordered, "max-retransmits", &max_retransmits,
                 "ready-state", &state, nullptr);
    // The native ready state is mapped by index: 0 and 1 both give "connecting", and any value of
    // 5 or more is clamped to "closed".
    static constexpr const char* states[] = {"connecting", "connecting", "open", "closing",
                                             "closed"};
    json out = {{"channel", cid},
                {"label", label ? label : ""},
                {"ordered", bool(ordered)},
                {"maxRetransmits", max_retransmits < 0 ? json(nullptr) : json(max_retransmits)},
                {"readyState", states[std::size_t(state) < 5 ? std::size_t(state) : 4]}};
    g_free(label);
    return out;
}

std::uint64_t channel_of(GstWebRTCDataChannel* dc) {
    // Reads back the id that adopt_channel attached, or 0 if none is attached. 0 is never a
    // channel id because next_channel starts at 1.
    return GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(dc), "quorvane-channel"));
}

void channel_open_cb(GstWebRTCDataChannel* dc, gpointer data) {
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
        // Null or empty bytes are sent as empty data. Both message kinds are base64-encoded, and
        // "binary" tells the page which kind arrived.
        const auto* raw = static_cast<const char*>(bytes ? g_bytes_get_data(bytes, &size) : nullptr);
        p->emit({{"type", "channel-message"},
                 {"channel", channel_of(dc)},
                 {"binary", true},
                 {"data", base64_encode(std::string_view(raw ? raw : "", size))}});
    }
}

void channel_string_cb(GstWebRTCDataChannel* dc, gchar* text, gpointer data) {
    if (auto p = lock(data)) {
        std::string_view s = text ? text : "";
        p->emit({{"type", "channel-message"},
                 {"channel", channel_of(dc)},
                 {"binary", false},
                 {"data", base64_encode(s)}});
    }
}

// Takes a reference to the channel and watches it. Called with the mutex held.
std::shared_ptr<channel> adopt_channel(const std::shared_ptr<peer>& p, GstWebRTCDataChannel* dc) {
    // next_channel advances under the caller's lock. The reference taken below is dropped only by
    // release_channel.
    auto c = std::make_shared<channel>();
    c->id = p->next_channel++;
    c->dc = GST_WEBRTC_DATA_CHANNEL(gst_object_ref(dc));
    g_object_set_data(G_OBJECT(dc), "quorvane-channel", GSIZE_TO_POINTER(c->id));
    c->handlers.push_back(connect_peer(dc, "on-open", G_CALLBACK(channel_open_cb), p));
    c->handlers.push_back(connect_peer(dc, "on-close", G_CALLBACK(channel_close_cb), p));
    c->handlers.push_back(connect_peer(dc, "on-message-data", G_CALLBACK(channel_data_cb), p));
    c->handlers.push_back(connect_peer(dc, "on-message-string", G_CALLBACK(channel_string_cb), p));
    p->channels[c->id] = c;
    return c;
}

void release_channel(channel& c) {
    // Disconnects before unreferencing so no handler can fire on a channel whose reference is
    // gone. Only teardown calls this, after the pipeline has stopped.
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
        std::lock_guard guard(p->mutex);
        // A channel arriving after teardown set `closed` is not adopted. teardown has already
        // collected the channels, so a later one would never be released.
        if (p->closed) {
            return;
        }
        info = channel_json(adopt_channel(p, dc)->id, dc);
    }
    // Emitted outside the lock. The page receives the same fields as a create_data_channel reply,
    // with type "datachannel".
    info["type"] = "datachannel";
    p->emit(std::move(info));
}

// ---- signalling and state -------------------------------------------------

void ice_candidate_cb(GstElement*, guint mline, gchar* candidate, gpointer data) {
    // One event per gathered candidate, tagged with the media line index webrtcbin reports for it.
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
    // Any of the four watched properties triggers a full state event.
    p->emit_state();
    if (std::string_view(g_param_spec_get_name(spec)) == "ice-gathering-state") {
        GstWebRTCICEGatheringState gs{};
        g_object_get(p->webrtc, "ice-gathering-state", &gs, nullptr);
        if (gs == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) {
            // A null candidate and index follow the final state event, marking the end of
            // gathering the way a page expects.
            p->emit({{"type", "icecandidate"}, {"candidate", nullptr}, {"sdpMLineIndex", nullptr}});
        }
    }
}

// ---- received media -------------------------------------------------------

struct sink_target {
    // Held weakly, like the signal handlers. The appsink owns this struct and deletes it through
    // the destroy notify passed with the callbacks.
    peer_ref owner;
    std::uint64_t transceiver = 0;
    bool video = false;
};

GstFlowReturn sample_cb(GstAppSink* sink, gpointer data) {
    // Runs on a streaming thread. It always returns OK, even when the peer is gone or mapping
    // fails, so the pipeline keeps flowing.
    auto* target = static_cast<sink_target*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) {
        return GST_FLOW_OK;
    }
    auto p = target->owner.lock();
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (p && buffer) {
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            std::string_view bytes(reinterpret_cast<const char*>(map.data), map.size);
            if (target->video) {
                // A buffer without the delta-unit flag is a key frame. The page's decoder can
                // start there because the receive chain's parser repeats the parameter sets.
                bool key = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
                GstClockTime pts = GST_BUFFER_PTS(buffer);
                p->emit({{"type", "video"},
                         {"transceiver", target->transceiver},
                         {"key", key},
                         {"timestamp", GST_CLOCK_TIME_IS_VALID(pts) ? pts / 1000 : 0},
                         {"data", base64_encode(bytes)}});
            } else {
                p->emit({{"type", "audio"},
                         {"transceiver", target->transceiver},
                         {"data", base64_encode(bytes)}});
            }
            gst_buffer_unmap(buffer, &map);
        }
        if (target->video) {
            // Forwarding hands the same access unit on, so the next peer gets
            // the picture without a decode and encode in between.
            std::vector<GstElement*> sources;
            {
                // Lock order here is this peer's mutex, then each target's inside it. Only source
                // pointers are collected; the pushes wait until both locks are released.
                std::lock_guard guard(p->mutex);
                if (auto* t = p->find_transceiver(target->transceiver)) {
                    bool key = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
                    for (auto& f : t->forwards) {
                        auto other = f.to.lock();
                        // For frames delta, delta, key, delta, nothing is forwarded until the key
                        // frame, then it and the delta after it. Targets that are already
                        // destroyed are skipped.
                        if (!other || !(f.started = f.started || key)) {
                            continue;
                        }
                        auto tid = f.transceiver;
                        std::lock_guard other_guard(other->mutex);
                        auto* out = other->closed ? nullptr : other->find_transceiver(tid);
                        if (out && out->source) {
                            // A reference is taken so the appsrc stays alive after the target's
                            // lock is released.
                            sources.push_back(GST_ELEMENT(gst_object_ref(out->source)));
                        }
                    }
                }
            }
            for (GstElement* src : sources) {
                // The sample still owns the original buffer, and push_buffer takes ownership of
                // what it is given. The copy's times are cleared so the target appsrc, with
                // do-timestamp set, stamps it on its own clock.
                GstBuffer* copy = gst_buffer_copy(buffer);
                GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
                GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
                gst_app_src_push_buffer(GST_APP_SRC(src), copy);
                gst_object_unref(src);
            }
        }
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstElement* make(const char* factory) {
    // Returns null with a warning when the element cannot be made. Callers unreference whatever
    // else they made and give up.
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (!e) {
        g_warning("rtc: the media element %s is missing", factory);
    }
    return e;
}

void pad_added_cb(GstElement*, GstPad* pad, gpointer data) {
    auto p = lock(data);
    // Only webrtcbin's source pads carry incoming media.
    if (!p || GST_PAD_DIRECTION(pad) != GST_PAD_SRC) {
        return;
    }
    // Current caps may not be set yet when the pad appears, so the pad is queried instead.
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) {
        caps = gst_pad_query_caps(pad, nullptr);
    }
    const GstStructure* s = caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    std::string media = s && gst_structure_get_string(s, "media") ? gst_structure_get_string(s, "media") : "";
    std::string encoding = s && gst_structure_get_string(s, "encoding-name")
                               ? gst_structure_get_string(s, "encoding-name")
                               : "";
    if (caps) {
        gst_caps_unref(caps);
    }

    GstWebRTCRTPTransceiver* native = nullptr;
    // The property read hands over a reference, which is dropped once the id has been assigned.
    g_object_get(pad, "transceiver", &native, nullptr);
    std::uint64_t tid = 0;
    {
        std::lock_guard guard(p->mutex);
        if (p->closed) {
            if (native) {
                gst_object_unref(native);
            }
            return;
        }
        // Registers the transceiver under the media name even when its codec is unsupported, so
        // later events and commands can name it.
        tid = p->transceiver_id(native, media);
    }
    if (native) {
        gst_object_unref(native);
    }

    // Only H.264 video and PCMA audio get a chain that reaches the page. Anything else is linked
    // into a fakesink, so the pad is still consumed.
    bool video = media == "video" && encoding == "H264";
    bool audio = media == "audio" && encoding == "PCMA";
    std::vector<GstElement*> chain;
    if (video) {
        GstElement* parse = make("h264parse");
        GstElement* filter = make("capsfilter");
        // If either element is missing, its settings are skipped, and the missing-element check
        // below releases the whole chain.
        if (parse && filter) {
            // Every key frame carries its parameter sets, so the page's
            // decoder can start at any key frame.
            g_object_set(parse, "config-interval", -1, nullptr);
            GstCaps* want = gst_caps_from_string(
                "video/x-h264,stream-format=byte-stream,alignment=au");
            g_object_set(filter, "caps", want, nullptr);
            gst_caps_unref(want);
        }
        chain = {make("rtph264depay"), parse, filter};
    } else if (audio) {
        chain = {make("rtppcmadepay")};
    }
    GstElement* sink = make(video || audio ? "appsink" : "fakesink");
    chain.push_back(sink);
    for (GstElement* e : chain) {
        // One missing element discards every element made so far. The pad stays unlinked and no
        // track event is sent.
        if (!e) {
            for (GstElement* other : chain) {
                if (other) {
                    gst_object_unref(other);
                }
            }
            return;
        }
    }
    if (video || audio) {
        // The page shows media as it comes; syncing to the clock here would
        // add the jitter buffer's whole latency to every frame.
        g_object_set(sink, "sync", FALSE, "emit-signals", FALSE, nullptr);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = sample_cb;
        // The appsink takes ownership of this struct, and the lambda deletes it when the callbacks
        // are replaced or the sink is destroyed.
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks,
                                   new sink_target{p, tid, video},
                                   [](gpointer d) { delete static_cast<sink_target*>(d); });
    } else {
        g_object_set(sink, "sync", FALSE, nullptr);
    }
    for (GstElement* e : chain) {
        gst_bin_add(GST_BIN(p->pipeline), e);
    }
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        gst_element_link(chain[i], chain[i + 1]);
    }
    for (GstElement* e : chain) {
        // Elements added to an already PLAYING pipeline stay stopped until they are brought to its
        // state.
        gst_element_sync_state_with_parent(e);
    }
    GstPad* sink_pad = gst_element_get_static_pad(chain.front(), "sink");
    // The chain is built and started before the webrtcbin pad is linked, so data only arrives once
    // something downstream can take it.
    gst_pad_link(pad, sink_pad);
    gst_object_unref(sink_pad);

    if (video || audio) {
        // Sent only for supported media, after the chain is linked. Samples may already be flowing
        // by then.
        p->emit({{"type", "track"}, {"transceiver", tid}, {"kind", media}});
    }
}

// ---- promises -------------------------------------------------------------

struct pending_call {
    // The strong reference keeps the peer alive until the promise answers, even if the page closes
    // it in the meantime. Each callback deletes its own pending_call.
    std::shared_ptr<peer> owner;
    responder answer;
    int sdp_type = 0;
};

// Returns `fallback` when there is no reply, the "error" field's message when the reply has one,
// and "" otherwise, which callers read as success.
std::string promise_error(GstPromise* promise, const char* fallback) {
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
        return fallback;
    }
    const GstStructure* reply = gst_promise_get_reply(promise);
    GError* error = nullptr;
    if (reply && gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr) && error) {
        std::string text = error->message;
        g_error_free(error);
        return text;
    }
    return "";
}

void description_created_cb(GstPromise* promise, gpointer data) {
    auto* call = static_cast<pending_call*>(data);
    // The reply field named after the SDP type holds the description: "offer" for offers, "answer"
    // for everything else.
    const char* field = call->sdp_type == GST_WEBRTC_SDP_TYPE_OFFER ? "offer" : "answer";
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
        call->answer.reject(std::string("creating the ") + field + " failed");
    } else {
        const GstStructure* reply = gst_promise_get_reply(promise);
        GstWebRTCSessionDescription* desc = nullptr;
        if (reply) {
            gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
        }
        if (!desc) {
            // The fallback is empty, so an error field in the reply takes precedence over the
            // generic message below.
            std::string error = promise_error(promise, "");
            call->answer.reject(error.empty() ? std::string("creating the ") + field + " failed"
                                              : error);
        } else {
            gchar* text = gst_sdp_message_as_text(desc->sdp);
            // Resolves with the same shape the page gives set_description: a type and the SDP
            // text.
            call->answer.resolve({{"type", field}, {"sdp", text}});
            g_free(text);
            gst_webrtc_session_description_free(desc);
        }
    }
    gst_promise_unref(promise);
    delete call;
}

void description_set_cb(GstPromise* promise, gpointer data) {
    auto* call = static_cast<pending_call*>(data);
    std::string error = promise_error(promise, "setting the session description failed");
    if (error.empty()) {
        call->answer.resolve(nullptr);
        bool closed = false;
        {
            std::lock_guard guard(call->owner->mutex);
            // The closed check comes before emit_state because teardown clears webrtc and
            // emit_state reads from it.
            closed = call->owner->closed;
        }
        if (!closed) {
            call->owner->emit_state();
        }
    } else {
        call->answer.reject(error);
    }
    gst_promise_unref(promise);
    delete call;
}

// Declared ahead so that structure_json and value_json can recurse into nested structures.
json value_json(const GValue* v);

json structure_json(const GstStructure* s) {
    json out = json::object();
    gst_structure_foreach(
        s,
        [](GQuark field, const GValue* value, gpointer data) -> gboolean {
            (*static_cast<json*>(data))[g_quark_to_string(field)] = value_json(value);
            return TRUE;
        },
        &out);
    return out;
}

json value_json(const GValue* v) {
    // Only these value types are converted; any other value becomes null. An enum is given by its
    // nick, and null if the value has no entry.
    GType t = G_VALUE_TYPE(v);
    if (t == G_TYPE_BOOLEAN) {
        return bool(g_value_get_boolean(v));
    }
    if (t == G_TYPE_INT) {
        return g_value_get_int(v);
    }
    if (t == G_TYPE_UINT) {
        return g_value_get_uint(v);
    }
    if (t == G_TYPE_INT64) {
        return g_value_get_int64(v);
    }
    if (t == G_TYPE_UINT64) {
        return g_value_get_uint64(v);
    }
    if (t == G_TYPE_DOUBLE) {
        return g_value_get_double(v);
    }
    if (t == G_TYPE_STRING) {
        const char* s = g_value_get_string(v);
        return s ? json(s) : json(nullptr);
    }
    if (t == GST_TYPE_STRUCTURE) {
        const GstStructure* s = gst_value_get_structure(v);
        return s ? structure_json(s) : json(nullptr);
    }
    if (G_TYPE_IS_ENUM(t)) {
        GEnumValue* e = g_enum_get_value(G_ENUM_CLASS(g_type_class_peek(t)), g_value_get_enum(v));
        return e ? json(e->value_nick) : json(nullptr);
    }
    return nullptr;
}

void stats_cb(GstPromise* promise, gpointer data) {
    auto* call = static_cast<pending_call*>(data);
    // A missing reply is treated as a failure, like a promise that never replied.
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED || !gst_promise_get_reply(promise)) {
        call->answer.reject("reading the statistics failed");
    } else {
        json all = structure_json(gst_promise_get_reply(promise));
        json list = json::array();
        // The reply's fields are the reports, and fields that are not structures are dropped. A
        // report without its own "id" takes its field name, so a field k becomes {"id": k, ...}.
        for (auto& [key, report] : all.items()) {
            if (report.is_object()) {
                report["id"] = report.value("id", key);
                list.push_back(std::move(report));
            }
        }
        call->answer.resolve(std::move(list));
    }
    gst_promise_unref(promise);
    delete call;
}

} // namespace

// ---- the plug-in ----------------------------------------------------------

struct rtc_plugin::impl {
    // Set by init before any command runs; every peer copies it.
    app* owner = nullptr;
    std::uint64_t next_peer = 1;
    // Peers by id; touched on the main thread only.
    std::map<std::uint64_t, std::shared_ptr<peer>> peers;

    std::shared_ptr<peer> find(const json& args, const char* command, const responder& r) {
        // Rejects through `r` and returns null. Each caller must return at once, since the
        // responder has already answered.
        if (!args.contains("pc") || !args["pc"].is_number_unsigned()) {
            r.reject(invalid_arg("pc", command, "a peer connection id"));
            return nullptr;
        }
        auto it = peers.find(args["pc"].get<std::uint64_t>());
        if (it == peers.end()) {
            r.reject("the peer connection is closed");
            return nullptr;
        }
        return it->second;
    }

    void create(const json& args, const responder& r) {
        rtc_wire::ice_servers servers;
        // ICE servers are read before any native object is created, so bad input is rejected
        // without creating anything.
        if (auto error = rtc_wire::read_ice_servers(args.value("iceServers", json(nullptr)), servers)) {
            r.reject(*error);
            return;
        }
        auto p = std::make_shared<peer>();
        // The id is taken before anything can fail, so a failed create consumes an id without
        // leaving a peer behind.
        p->id = next_peer++;
        p->owner = owner;
        p->pipeline = gst_pipeline_new(nullptr);
        p->webrtc = make("webrtcbin");
        if (!p->pipeline || !p->webrtc) {
            r.reject("WebRTC is unavailable: the media stack lacks webrtcbin");
            return;
        }
        // The default bundle policy marks every section after the first as
        // bundle-only with port 0, which peers that ignore the attribute
        // read as rejected; max-compat gives each section its own port while
        // still offering the bundle.
        g_object_set(p->webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_COMPAT, "latency",
                     jitter_latency_ms, nullptr);
        if (servers.stun) {
            g_object_set(p->webrtc, "stun-server", servers.stun->c_str(), nullptr);
        }
        for (const auto& turn : servers.turn) {
            gboolean added = FALSE;
            // Each TURN server is passed on to webrtcbin, and the signal's added flag is read back
            // but not checked.
            g_signal_emit_by_name(p->webrtc, "add-turn-server", turn.c_str(), &added);
        }
        {
            // Tests keep every candidate on loopback: nothing is gathered on,
            // or sent to, another interface. Otherwise every address of the
            // machine is named, loopback included (see local_addresses).
            std::vector<std::string> addresses = args.value("loopbackOnly", false)
                                                     ? std::vector<std::string>{"127.0.0.1"}
                                                     : local_addresses();
            GstObject* ice = nullptr;
            g_object_get(p->webrtc, "ice-agent", &ice, nullptr);
            if (ice && !addresses.empty()) {
                // When every address is IPv4 loopback or "::1", ICE-TCP is switched off on the
                // agent.
                bool loopback_only = std::all_of(
                    addresses.begin(), addresses.end(),
                    [](const std::string& a) { return a.starts_with("127.") || a == "::1"; });
                if (loopback_only) {
                    g_object_set(ice, "ice-tcp", FALSE, nullptr);
                }
                for (const auto& address : addresses) {
                    gboolean added = FALSE;
                    // Each address is handed to the agent; the result of each addition is read
                    // back but not checked.
                    g_signal_emit_by_name(ice, "add-local-ip-address", address.c_str(), &added);
                }
            }
            if (ice) {
                gst_object_unref(ice);
            }
        }
        // Once webrtcbin is added, the pipeline owns it, which is why teardown unreferences only
        // the pipeline.
        gst_bin_add(GST_BIN(p->pipeline), p->webrtc);
        // Handlers are connected before the pipeline starts, so no early candidate, channel or pad
        // is missed.
        p->handlers.push_back(connect_peer(p->webrtc, "on-ice-candidate", G_CALLBACK(ice_candidate_cb), p));
        p->handlers.push_back(connect_peer(p->webrtc, "on-data-channel", G_CALLBACK(data_channel_cb), p));
        p->handlers.push_back(connect_peer(p->webrtc, "pad-added", G_CALLBACK(pad_added_cb), p));
        for (const char* prop : {"notify::connection-state", "notify::ice-connection-state",
                                 "notify::signaling-state", "notify::ice-gathering-state"}) {
            p->handlers.push_back(connect_peer(p->webrtc, prop, G_CALLBACK(state_cb), p));
        }
        // Data channels can only be made once the element is at least ready,
        // and the page makes them before its offer.
        if (gst_element_set_state(p->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            // teardown releases the handlers and pipeline. The peer was never stored, so the page
            // cannot reach it.
            teardown(*p);
            r.reject("starting the peer connection failed");
            return;
        }
        peers[p->id] = p;
        r.resolve(p->id);
    }

    static void teardown(peer& p) {
        // Used by close, shutdown and a failed create. Setting closed and taking the channels
        // under one lock stops data_channel_cb and pad_added_cb from adding more.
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
            // Channels are closed while the pipeline still runs, so the close can still be sent
            // before the threads stop.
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
            // Sources are dropped under the lock because sample_cb reads them under it, from other
            // peers' streaming threads.
            for (auto& t : p.transceivers) {
                if (t.source) {
                    gst_object_unref(t.source);
                    t.source = nullptr;
                }
            }
        }
        // When both exist, the pipeline owns webrtc, so only one unreference is made.
        if (p.pipeline) {
            gst_object_unref(p.pipeline);
        } else if (p.webrtc) {
            gst_object_unref(p.webrtc);
        }
        p.pipeline = nullptr;
        p.webrtc = nullptr;
    }

    void close(const json& args, const responder& r) {
        if (!args.contains("pc") || !args["pc"].is_number_unsigned()) {
            r.reject(invalid_arg("pc", "close", "a peer connection id"));
            return;
        }
        // Closing twice is no failure: the page closes whenever it tears down.
        auto it = peers.find(args["pc"].get<std::uint64_t>());
        // An unknown or already closed id still resolves. The map entry is removed before
        // teardown, so later commands report the peer as closed.
        if (it != peers.end()) {
            auto p = it->second;
            peers.erase(it);
            teardown(*p);
        }
        r.resolve(nullptr);
    }

    // A sending chain: the page's (or a forwarded peer's) media is pushed
    // into an appsrc, packetised and handed to webrtcbin's sink pad.
    GstWebRTCRTPTransceiver* sending_chain(peer& p, const std::string& kind, GstElement*& source,
                                           std::string& error) {
        // Returns the transceiver only when no error was recorded. Even on a later failure,
        // `source` receives a referenced appsrc that the caller must drop.
        std::vector<GstElement*> chain;
        GstCaps* src_caps = nullptr;
        const char* codec = nullptr;
        if (kind == "audio") {
            chain = {make("appsrc"), make("rtppcmapay")};
            src_caps = gst_caps_from_string("audio/x-alaw,rate=8000,channels=1");
            codec = pcma_caps;
        } else {
            // Access units arrive whole, in byte-stream form, with their
            // parameter sets in every key frame. The parser reads the profile
            // and level the negotiated payloader asks for; the filter keeps
            // its output in byte-stream form, since the packetised form's
            // setup fails for a stream joined mid-way.
            chain = {make("appsrc"), make("h264parse"), make("capsfilter"), make("rtph264pay")};
            src_caps =
                gst_caps_from_string("video/x-h264,stream-format=byte-stream,alignment=au");
            codec = h264_caps;
        }
        // Any missing element releases every element and the caps before anything is added to the
        // pipeline.
        for (GstElement* e : chain) {
            if (!e) {
                for (GstElement* other : chain) {
                    if (other) {
                        gst_object_unref(other);
                    }
                }
                gst_caps_unref(src_caps);
                error = "the media stack cannot send " + kind;
                return nullptr;
            }
        }
        // The appsrc is live, in time format and stamps each pushed buffer on arrival, so callers
        // push raw frames without timestamps.
        g_object_set(chain.front(), "caps", src_caps, "is-live", TRUE, "format", GST_FORMAT_TIME,
                     "do-timestamp", TRUE, nullptr);
        gst_caps_unref(src_caps);
        // The stream's SSRC is fixed before the offer is made, so the offer
        // can announce it (a=ssrc): a receiver that routes packets by SSRC
        // maps them to this section from the first packet on.
        guint ssrc = g_random_int();
        if (kind == "audio") {
            g_object_set(chain.back(), "pt", pcma_payload, "ssrc", ssrc, nullptr);
        } else {
            g_object_set(chain.back(), "pt", h264_payload, "config-interval", -1, "ssrc", ssrc,
                         nullptr);
            // The indices follow the video chain's order above: [1] is the parser and [2] the
            // capsfilter.
            g_object_set(chain[1], "config-interval", -1, nullptr);
            GstCaps* form =
                gst_caps_from_string("video/x-h264,stream-format=byte-stream,alignment=au");
            g_object_set(chain[2], "caps", form, nullptr);
            gst_caps_unref(form);
        }
        for (GstElement* e : chain) {
            gst_bin_add(GST_BIN(p.pipeline), e);
        }
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
            gst_element_link(chain[i], chain[i + 1]);
        }
        // Requesting a sink pad makes webrtcbin create the transceiver that the pad's property
        // then returns.
        GstPad* sink = gst_element_request_pad_simple(p.webrtc, "sink_%u");
        GstPad* out = gst_element_get_static_pad(chain.back(), "src");
        GstWebRTCRTPTransceiver* t = nullptr;
        if (sink) {
            g_object_get(sink, "transceiver", &t, nullptr);
        }
        if (t) {
            // webrtcbin writes the SSRC its codec preferences name into the
            // offer's a=ssrc lines; the payloader sends with the same one.
            GstCaps* prefs = gst_caps_from_string(codec);
            gst_caps_set_simple(prefs, "ssrc", G_TYPE_UINT, ssrc, nullptr);
            g_object_set(t, "codec-preferences", prefs, nullptr);
            gst_caps_unref(prefs);
        }
        // On failure the elements stay in the pipeline, and the call still goes on to sync states
        // and hand back the source.
        if (!sink || !t || gst_pad_link(out, sink) != GST_PAD_LINK_OK) {
            error = "the media stack cannot send " + kind;
        }
        gst_object_unref(out);
        for (GstElement* e : chain) {
            gst_element_sync_state_with_parent(e);
        }
        if (sink) {
            gst_object_unref(sink);
        }
        source = GST_ELEMENT(gst_object_ref(chain.front()));
        if (t) {
            // webrtcbin keeps the transceiver; ours is a borrowed pointer.
            gst_object_unref(t);
        }
        return error.empty() ? t : nullptr;
    }

    void add_transceiver(const json& args, const responder& r) {
        const char* command = "add_transceiver";
        auto p = find(args, command, r);
        if (!p) {
            return;
        }
        std::string kind = args.value("kind", "");
        if (kind != "audio" && kind != "video") {
            r.reject(invalid_arg("kind", command, "\"audio\" or \"video\""));
            return;
        }
        auto direction = rtc_wire::direction_value(args.value("direction", "sendrecv"));
        if (!direction) {
            r.reject(invalid_arg("direction", command, "a transceiver direction"));
            return;
        }
        // Only sendonly and sendrecv build a sending chain. recvonly and inactive transceivers are
        // added from caps alone and get no source.
        bool sends = *direction == GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY ||
                     *direction == GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
        GstWebRTCRTPTransceiver* t = nullptr;
        GstElement* source = nullptr;
        if (sends) {
            std::string error;
            t = sending_chain(*p, kind, source, error);
            if (!t) {
                if (source) {
                    gst_object_unref(source);
                }
                r.reject(error);
                return;
            }
            // The transceiver made by the pad request then gets the direction the page asked for.
            g_object_set(t, "direction", GstWebRTCRTPTransceiverDirection(*direction), nullptr);
        } else {
            GstCaps* caps = gst_caps_from_string(kind == "video" ? h264_caps : pcma_caps);
            g_signal_emit_by_name(p->webrtc, "add-transceiver",
                                  GstWebRTCRTPTransceiverDirection(*direction), caps, &t);
            gst_caps_unref(caps);
            if (!t) {
                r.reject("adding the " + kind + " transceiver failed");
                return;
            }
            // The signal hands over a reference; webrtcbin keeps its own.
            gst_object_unref(t);
        }
        std::uint64_t tid = 0;
        {
            std::lock_guard guard(p->mutex);
            tid = p->transceiver_id(t, kind);
            // The lookup cannot fail because transceiver_id has just registered or found `t`. A
            // null source marks the transceiver as not sending, so send_audio and forward_video
            // reject it.
            p->find_transceiver(tid)->source = source;
        }
        r.resolve(tid);
    }

    void create_data_channel(const json& args, const responder& r) {
        const char* command = "create_data_channel";
        auto p = find(args, command, r);
        if (!p) {
            return;
        }
        if (!args.contains("label") || !args["label"].is_string()) {
            r.reject(invalid_arg("label", command, "a text"));
            return;
        }
        bool ordered = args.value("ordered", true);
        int max_retransmits = -1;
        // A missing or null maxRetransmits means no limit (-1). Values above 65535, such as 70000,
        // and non-integers are rejected.
        if (args.contains("maxRetransmits") && !args["maxRetransmits"].is_null()) {
            if (!args["maxRetransmits"].is_number_unsigned() ||
                args["maxRetransmits"].get<std::uint64_t>() > 65535) {
                r.reject(invalid_arg("maxRetransmits", command, "an integer 0..65535 or null"));
                return;
            }
            max_retransmits = args["maxRetransmits"].get<int>();
        }
        GstStructure* options = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN,
                                                  gboolean(ordered), "max-retransmits", G_TYPE_INT,
                                                  max_retransmits, nullptr);
        GstWebRTCDataChannel* dc = nullptr;
        g_signal_emit_by_name(p->webrtc, "create-data-channel",
                              args["label"].get<std::string>().c_str(), options, &dc);
        gst_structure_free(options);
        if (!dc) {
            r.reject("creating the data channel failed");
            return;
        }
        json info;
        {
            std::lock_guard guard(p->mutex);
            info = channel_json(adopt_channel(p, dc)->id, dc);
        }
        // The signal handed over a reference; adopt_channel took its own, so this one is dropped.
        gst_object_unref(dc);
        r.resolve(std::move(info));
    }

    void create_description(const json& args, const responder& r, int type) {
        auto p = find(args, type == GST_WEBRTC_SDP_TYPE_OFFER ? "create_offer" : "create_answer", r);
        if (!p) {
            return;
        }
        // The promise's change function takes ownership of `call` and deletes it once it has
        // answered `r`.
        auto* call = new pending_call{p, r, type};
        GstPromise* promise = gst_promise_new_with_change_func(description_created_cb, call, nullptr);
        g_signal_emit_by_name(p->webrtc,
                              type == GST_WEBRTC_SDP_TYPE_OFFER ? "create-offer" : "create-answer",
                              nullptr, promise);
    }

    void set_description(const json& args, const responder& r, bool local) {
        const char* command = local ? "set_local_description" : "set_remote_description";
        auto p = find(args, command, r);
        if (!p) {
            return;
        }
        auto type = rtc_wire::sdp_type_value(args.value("type", ""));
        // Rollback is refused, as the error text lists only offer, pranswer and answer.
        if (!type || *type == GST_WEBRTC_SDP_TYPE_ROLLBACK) {
            r.reject(invalid_arg("type", command, "\"offer\", \"pranswer\" or \"answer\""));
            return;
        }
        if (!args.contains("sdp") || !args["sdp"].is_string()) {
            r.reject(invalid_arg("sdp", command, "a text"));
            return;
        }
        GstSDPMessage* message = nullptr;
        gst_sdp_message_new_from_text(args["sdp"].get<std::string>().c_str(), &message);
        // SDP that fails to parse, or has no media sections, is rejected here before webrtcbin
        // sees it.
        if (!message || gst_sdp_message_medias_len(message) == 0) {
            if (message) {
                gst_sdp_message_free(message);
            }
            r.reject("the session description cannot be read");
            return;
        }
        GstWebRTCSessionDescription* desc =
            gst_webrtc_session_description_new(GstWebRTCSDPType(*type), message);
        auto* call = new pending_call{p, r, *type};
        GstPromise* promise = gst_promise_new_with_change_func(description_set_cb, call, nullptr);
        g_signal_emit_by_name(p->webrtc,
                              local ? "set-local-description" : "set-remote-description", desc,
                              promise);
        gst_webrtc_session_description_free(desc);
    }

    void add_ice_candidate(const json& args, const responder& r) {
        const char* command = "add_ice_candidate";
        auto p = find(args, command, r);
        if (!p) {
            return;
        }
        const json& given = args.contains("candidate") ? args["candidate"] : json(nullptr);
        // The end of the remote candidates needs no action from this agent:
        // it keeps checking the pairs it has.
        if (given.is_null() || (given.is_string() && given.get<std::string>().empty())) {
            r.resolve(nullptr);
            return;
        }
        auto line = given.is_string() ? rtc_wire::candidate_line(given.get<std::string>())
                                      : std::nullopt;
        if (!line) {
            r.reject("the ICE candidate cannot be read");
            return;
        }
        guint mline = 0;
        if (args.contains("sdpMLineIndex") && !args["sdpMLineIndex"].is_null()) {
            if (!args["sdpMLineIndex"].is_number_unsigned()) {
                r.reject(invalid_arg("sdpMLineIndex", command, "a media line index"));
                return;
            }
            mline = args["sdpMLineIndex"].get<guint>();
        }
        g_signal_emit_by_name(p->webrtc, "add-ice-candidate", mline, line->c_str());
        r.resolve(nullptr);
    }

    std::shared_ptr<channel> find_channel(peer& p, const json& args, const char* command,
                                          const responder& r) {
        if (!args.contains("channel") || !args["channel"].is_number_unsigned()) {
            r.reject(invalid_arg("channel", command, "a data channel id"));
            return nullptr;
        }
        // The shared pointer is copied out, so the channel outlives the lock.
        std::lock_guard guard(p.mutex);
        auto it = p.channels.find(args["channel"].get<std::uint64_t>());
        if (it == p.channels.end()) {
            r.reject("the data channel is closed");
            return nullptr;
        }
        return it->second;
    }

    void channel_send(const json& args, const responder& r) {
        const char* command = "channel_send";
        auto p = find(args, command, r);
        if (!p) {
            return;
        }
        auto c = find_channel(*p, args, command, r);
        if (!c) {
            return;
        }
        auto bytes = args.contains("data") && args["data"].is_string()
                         ? base64_decode(args["data"].get<std::string>())
                         : std::nullopt;
        if (!bytes) {
            r.reject(invalid_arg("data", command, "base64 text"));
            return;
        }
        GError* error = nullptr;
        gboolean sent = FALSE;
        // Binary is the default. Text mode passes the decoded bytes as a C string, so anything
        // after a zero byte is not sent.
        if (args.value("binary", true)) {
            GBytes* data = g_bytes_new(bytes->data(), bytes->size());
            sent = gst_webrtc_data_channel_send_data_full(c->dc, data, &error);
            g_bytes_unref(data);
        } else {
            sent = gst_webrtc_data_channel_send_string_full(c->dc, bytes->c_str(), &error);
        }
        if (!sent) {
            // The native error message is preferred; the generic text is used only when no error
            // was set.
            std::string text = error ? error->message : "sending on the data channel failed";
            if (error) {
                g_error_free(error);
            }
            r.reject(text);
            return;
        }
        r.resolve(nullptr);
    }

    void channel_close(const json& args, const responder& r) {
        const char* command = "channel_close";
        auto p = find(args, command, r);
        if (!p) {
            return;
        }
        auto c = find_channel(*p, args, command, r);
        if (!c) {
            return;
        }
        // Closing is asynchronous. The channel stays in the peer's map until teardown, and its
        // on-close callback emits channel-close.
        gst_webrtc_data_channel_close(c->dc);
        r.resolve(nullptr);
    }

    void send_audio(const json& args, const responder& r) {
        const char* command = "send_audio";
        auto p = find(args, command, r);
        if (!p) {
            return;
        }
        // The data is decoded from base64 and must match the source caps: A-law, 8000 Hz, one
        // channel.
        auto bytes = args.contains("data") && args["data"].is_string()
                         ? base64_decode(args["data"].get<std::string>())
                         : std::nullopt;
        if (!bytes) {
            r.reject(invalid_arg("data", command, "base64 text"));
            return;
        }
        GstElement* source = nullptr;
        {
            std::lock_guard guard(p->mutex);
            auto* t = args.contains("transceiver") && args["transceiver"].is_number_unsigned()
                          ? p->find_transceiver(args["transceiver"].get<std::uint64_t>())
                          : nullptr;
            if (!t || t->kind != "audio" || !t->source) {
                r.reject(invalid_arg("transceiver", command, "a sending audio transceiver"));
                return;
            }
            // A reference is taken so the push happens outside the lock.
            source = GST_ELEMENT(gst_object_ref(t->source));
        }
        GstBuffer* buffer = gst_buffer_new_memdup(bytes->data(), bytes->size());
        // push_buffer takes ownership of the buffer, and the appsrc stamps its time.
        gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
        gst_object_unref(source);
        r.resolve(nullptr);
    }

    void forward_video(const json& args, const responder& r) {
        const char* command = "forward_video";
        auto from = find(args, command, r);
        if (!from) {
            return;
        }
        if (!args.contains("to") || !args["to"].is_number_unsigned()) {
            r.reject(invalid_arg("to", command, "a peer connection id"));
            return;
        }
        auto it = peers.find(args["to"].get<std::uint64_t>());
        if (it == peers.end()) {
            r.reject("the peer connection is closed");
            return;
        }
        auto to = it->second;
        auto id_of = [&](const char* key) -> std::optional<std::uint64_t> {
            if (!args.contains(key) || !args[key].is_number_unsigned()) {
                return std::nullopt;
            }
            return args[key].get<std::uint64_t>();
        };
        auto from_tid = id_of("transceiver");
        auto to_tid = id_of("toTransceiver");
        {
            // The target is checked under its own lock and the source under the other, and the two
            // locks are never held together here.
            std::lock_guard guard(to->mutex);
            auto* out = to_tid ? to->find_transceiver(*to_tid) : nullptr;
            if (!out || out->kind != "video" || !out->source) {
                r.reject(invalid_arg("toTransceiver", command, "a sending video transceiver"));
                return;
            }
        }
        std::lock_guard guard(from->mutex);
        auto* in = from_tid ? from->find_transceiver(*from_tid) : nullptr;
        if (!in || in->kind != "video") {
            r.reject(invalid_arg("transceiver", command, "a video transceiver"));
            return;
        }
        // Forwards are appended without a duplicate check. A target peer that is closed later is
        // skipped through its weak pointer.
        in->forwards.push_back({to, *to_tid, false});
        r.resolve(nullptr);
    }

    void get_stats(const json& args, const responder& r) {
        auto p = find(args, "get_stats", r);
        if (!p) {
            return;
        }
        // The SDP type field is not used for stats.
        auto* call = new pending_call{p, r, 0};
        GstPromise* promise = gst_promise_new_with_change_func(stats_cb, call, nullptr);
        // A null selector asks webrtcbin for the statistics of the whole connection.
        g_signal_emit_by_name(p->webrtc, "get-stats", nullptr, promise);
    }
};

// impl is shared so the command lambdas keep it alive independently of the plug-in object.
rtc_plugin::rtc_plugin() : m_impl(std::make_shared<impl>()) {}

rtc_plugin::~rtc_plugin() = default;

std::optional<int> rtc_plugin::init(app& a) {
    m_impl->owner = &a;
    // gst_init runs without command-line arguments. Nothing here can fail, so no exit code is
    // returned.
    gst_init(nullptr, nullptr);
    return std::nullopt;
}

std::map<std::string, plugin_command> rtc_plugin::commands() {
    auto self = m_impl;
    // Adapts an impl member of shape (args, responder) into a command. The four description
    // commands need an extra argument, so they get their own lambdas.
    auto bind = [self](void (impl::*method)(const json&, const responder&)) {
        return [self, method](const invocation& inv, const responder& r) {
            ((*self).*method)(inv.args, r);
        };
    };
    return {
        {"create", bind(&impl::create)},
        {"close", bind(&impl::close)},
        {"add_transceiver", bind(&impl::add_transceiver)},
        {"create_data_channel", bind(&impl::create_data_channel)},
        {"create_offer",
         [self](const invocation& inv, const responder& r) {
             self->create_description(inv.args, r, GST_WEBRTC_SDP_TYPE_OFFER);
         }},
        {"create_answer",
         [self](const invocation& inv, const responder& r) {
             self->create_description(inv.args, r, GST_WEBRTC_SDP_TYPE_ANSWER);
         }},
        {"set_local_description",
         [self](const invocation& inv, const responder& r) {
             self->set_description(inv.args, r, true);
         }},
        {"set_remote_description",
         [self](const invocation& inv, const responder& r) {
             self->set_description(inv.args, r, false);
         }},
        {"add_ice_candidate", bind(&impl::add_ice_candidate)},
        {"channel_send", bind(&impl::channel_send)},
        {"channel_close", bind(&impl::channel_close)},
        {"send_audio", bind(&impl::send_audio)},
        {"forward_video", bind(&impl::forward_video)},
        {"get_stats", bind(&impl::get_stats)},
    };
}

void rtc_plugin::shutdown(app&) {
    // The map is emptied first, so a command arriving during shutdown finds no peer, and then
    // every peer is torn down.
    auto peers = std::exchange(m_impl->peers, {});
    for (auto& [id, p] : peers) {
        impl::teardown(*p);
    }
}

} // namespace shell
