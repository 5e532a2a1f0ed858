#pragma once

// One native peer connection of the plug-in: its webrtcbin pipeline, the
// data channels and transceivers the page knows by id, and the events it
// sends to the page. Shared between the plug-in's files; only the plug-in
// includes the media stack's headers.

#include "plugins/rtc/liveness.hpp"
#include "plugins/rtc/sending.hpp"
#include "plugins/rtc/wire.hpp"
#include "shell/app.hpp"

#define GST_USE_UNSTABLE_API
#include <atomic>
#include <cstdint>
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rtc {

using json = nlohmann::json;
using shell::app;

// Every event goes to the page of window main under one name.
constexpr const char* event_name = "rtc://event";
constexpr const char* event_window = "main";

struct peer;

struct channel {
    std::uint64_t id = 0;
    GstWebRTCDataChannel* dc = nullptr; // one reference, dropped on close
    std::vector<gulong> handlers;
};

// The window's own picture of a received video: decoded here and drawn under
// the page while the page shows that video (`show_video`).
struct native_picture {
    GstElement* valve = nullptr; // borrowed: the pipeline owns it; closed while not shown
    GstElement* size = nullptr;  // borrowed: the filter that sizes the pictures
    std::atomic<bool> shown{false};
    // The decoder waits for a key frame: it starts at one, and after units
    // were lost on the way to it.
    std::atomic<bool> need_key{true};
    // Main thread: the size the pictures come at.
    int width = 0;
    int height = 0;
};

struct transceiver {
    std::uint64_t id = 0;
    GstWebRTCRTPTransceiver* t = nullptr; // borrowed: webrtcbin owns it
    std::string kind;
    GstElement* source = nullptr; // the appsrc that feeds a sending transceiver
    // Where received video goes on to: another peer's sending transceiver.
    // A forward starts at a key frame; the pictures before it cannot be
    // decoded by the receiving side.
    struct forward {
        std::weak_ptr<peer> to;
        std::uint64_t transceiver = 0;
        bool started = false;
    };
    std::vector<forward> forwards;
    // A sending video transceiver's second way in: units pushed into this
    // appsrc (one reference) are decoded, scaled, held to the frame rate and
    // encoded again before they are sent. Null where the media stack has no
    // encoder. The filter that sets the size and rate and the encoder are
    // borrowed: the pipeline owns them.
    GstElement* encode_source = nullptr;
    GstElement* encode_size = nullptr;
    GstElement* encoder = nullptr;
    // Which way each forwarded unit takes; under the peer's mutex.
    sending::router router;
    // Received video only, where the media stack can decode it.
    std::shared_ptr<native_picture> picture;
    // A sending audio transceiver's last packet, sent again at its pace until
    // the next one comes (`send_audio` with `repeat`). Main thread only.
    guint repeat_timer = 0;
};

struct peer : std::enable_shared_from_this<peer> {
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

    // Whether the remote end is still there (liveness.hpp): the packets that
    // arrived from it, counted on the receiving threads, and the silence the
    // main thread's check last found, which every state event reports.
    std::shared_ptr<std::atomic<std::uint64_t>> received =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::atomic<liveness::level> silence{liveness::level::live};
    // Main thread only: the check's timer, its clock and the receiving pads
    // already counted (one reference each).
    guint liveness_timer = 0;
    liveness::monitor liveness;
    std::vector<GstObject*> counted;

    void emit(json payload) {
        payload["pc"] = id;
        owner->emit_to(event_window, event_name, std::move(payload));
    }

    // Received media goes to the same window as bytes, in order with the
    // events around it.
    void send_media(const shell::media_unit& unit) {
        owner->send_media_to(event_window, event_name, unit);
    }

    transceiver* find_transceiver(std::uint64_t tid) {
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
        GstWebRTCPeerConnectionState pcs{};
        GstWebRTCICEConnectionState ics{};
        GstWebRTCSignalingState ss{};
        GstWebRTCICEGatheringState gs{};
        g_object_get(webrtc, "connection-state", &pcs, "ice-connection-state", &ics,
                     "signaling-state", &ss, "ice-gathering-state", &gs, nullptr);
        auto shown = liveness::reported(silence.load(), wire::connection_state_name(int(pcs)),
                                        wire::ice_connection_state_name(int(ics)));
        emit({{"type", "state"},
              {"connectionState", shown.connection},
              {"iceConnectionState", shown.ice},
              {"signalingState", wire::signaling_state_name(int(ss))},
              {"iceGatheringState", wire::gathering_state_name(int(gs))}});
    }
};

// Signal handlers hold the peer weakly: a handler still running while the
// peer closes finds it gone and does nothing. The weak pointer is freed when
// the handler is disconnected, after any running call has returned.
using peer_ref = std::weak_ptr<peer>;

gulong connect_peer(gpointer instance, const char* signal, GCallback cb,
                    const std::shared_ptr<peer>& p);

// The peer a handler connected with connect_peer was given, if it lives.
std::shared_ptr<peer> lock(gpointer data);

// A new element of the media stack, or null (with a warning) when the
// factory is missing.
GstElement* make(const char* factory);

// The text of an argument failure.
std::string invalid_arg(const char* name, const char* command, const char* what);

// Watches a new peer's element: candidates, states, incoming data channels
// and received media.
void watch_peer(const std::shared_ptr<peer>& p);

// Starts the check that notices a remote end gone silent (liveness.hpp).
// Main thread only.
void watch_liveness(const std::shared_ptr<peer>& p);

// Closes the peer's channels, stops its pipeline and drops every reference
// it holds. No callback of the peer runs after it returns. Main thread only.
void teardown(peer& p);

} // namespace rtc
