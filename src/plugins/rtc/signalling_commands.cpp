#include "plugins/rtc/addresses.hpp"
#include "plugins/rtc/calls.hpp"
#include "plugins/rtc/media.hpp"
#include "plugins/rtc/plugin_impl.hpp"

#include <algorithm>
#include <gst/sdp/sdp.h>
#include <utility>

namespace rtc {

std::shared_ptr<peer> rtc_plugin::impl::find(std::uint64_t pc, const responder& r) {
    auto it = peers.find(pc);
    if (it == peers.end()) {
        r.reject("the peer connection is closed");
        return nullptr;
    }
    return it->second;
}

void rtc_plugin::impl::create(const args::create_args& args, const responder& r) {
    const wire::ice_servers& servers = args.servers;
    auto p = std::make_shared<peer>();
    p->id = next_peer++;
    p->owner = owner;
    p->pipeline = gst_pipeline_new(nullptr);
    p->webrtc = make("webrtcbin");
    if (!p->pipeline || !p->webrtc) {
        r.reject("WebRTC is unavailable: the media stack lacks webrtcbin");
        return;
    }
    // The page's bundle policy holds: under max-bundle every section after
    // the first is bundle-only on the one transport, as a robot that insists
    // on it expects. Without one, max-compat gives each section its own port
    // while still offering the bundle, for peers that ignore the attribute.
    g_object_set(p->webrtc, "bundle-policy", GstWebRTCBundlePolicy(args.bundle_policy), "latency",
                 jitter_latency_ms, nullptr);
    if (servers.stun) {
        g_object_set(p->webrtc, "stun-server", servers.stun->c_str(), nullptr);
    }
    for (const auto& turn : servers.turn) {
        gboolean added = FALSE;
        g_signal_emit_by_name(p->webrtc, "add-turn-server", turn.c_str(), &added);
    }
    {
        // Tests keep every candidate on loopback: nothing is gathered on,
        // or sent to, another interface. Otherwise every address of the
        // machine is named, loopback included (see local_addresses).
        std::vector<std::string> addresses =
            args.loopback_only ? std::vector<std::string>{"127.0.0.1"} : local_addresses();
        GstObject* ice = nullptr;
        g_object_get(p->webrtc, "ice-agent", &ice, nullptr);
        if (ice && !addresses.empty()) {
            bool loopback_only =
                std::all_of(addresses.begin(), addresses.end(), [](const std::string& a) {
                    return a.starts_with("127.") || a == "::1";
                });
            if (loopback_only) {
                g_object_set(ice, "ice-tcp", FALSE, nullptr);
            }
            for (const auto& address : addresses) {
                gboolean added = FALSE;
                g_signal_emit_by_name(ice, "add-local-ip-address", address.c_str(), &added);
            }
        }
        if (ice) {
            gst_object_unref(ice);
        }
    }
    gst_bin_add(GST_BIN(p->pipeline), p->webrtc);
    watch_peer(p);
    // Data channels can only be made once the element is at least ready,
    // and the page makes them before its offer.
    if (gst_element_set_state(p->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        teardown(*p);
        r.reject("starting the peer connection failed");
        return;
    }
    watch_liveness(p);
    peers[p->id] = p;
    r.resolve(p->id);
}

void rtc_plugin::impl::close(const args::peer_args& args, const responder& r) {
    // Closing twice is no failure: the page closes whenever it tears down.
    auto it = peers.find(args.pc);
    if (it != peers.end()) {
        auto p = it->second;
        peers.erase(it);
        hide_video(p->id);
        teardown(*p);
    }
    r.resolve(nullptr);
}

void rtc_plugin::impl::close_all() {
    hide_video();
    auto closing = std::exchange(peers, {});
    for (auto& [id, p] : closing) {
        teardown(*p);
    }
}

void rtc_plugin::impl::create_description(const args::peer_args& args, const responder& r,
                                          int type) {
    auto p = find(args.pc, r);
    if (!p) {
        return;
    }
    auto* call = new pending_call{p, r, type};
    GstPromise* promise = gst_promise_new_with_change_func(description_created_cb, call, nullptr);
    g_signal_emit_by_name(p->webrtc,
                          type == GST_WEBRTC_SDP_TYPE_OFFER ? "create-offer" : "create-answer",
                          nullptr, promise);
}

void rtc_plugin::impl::set_description(const args::description_args& args, const responder& r,
                                       bool local) {
    auto p = find(args.pc, r);
    if (!p) {
        return;
    }
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new_from_text(args.sdp.c_str(), &message);
    if (!message || gst_sdp_message_medias_len(message) == 0) {
        if (message) {
            gst_sdp_message_free(message);
        }
        r.reject("the session description cannot be read");
        return;
    }
    GstWebRTCSessionDescription* desc =
        gst_webrtc_session_description_new(GstWebRTCSDPType(args.type), message);
    auto* call = new pending_call{p, r, args.type};
    GstPromise* promise = gst_promise_new_with_change_func(description_set_cb, call, nullptr);
    g_signal_emit_by_name(p->webrtc, local ? "set-local-description" : "set-remote-description",
                          desc, promise);
    gst_webrtc_session_description_free(desc);
}

void rtc_plugin::impl::add_ice_candidate(const args::candidate_args& args, const responder& r) {
    auto p = find(args.pc, r);
    if (!p) {
        return;
    }
    // The end of the remote candidates needs no action from this agent:
    // it keeps checking the pairs it has.
    if (args.candidate.empty()) {
        r.resolve(nullptr);
        return;
    }
    auto line = wire::candidate_line(args.candidate);
    if (!line) {
        r.reject("the ICE candidate cannot be read");
        return;
    }
    g_signal_emit_by_name(p->webrtc, "add-ice-candidate", guint(args.mline), line->c_str());
    r.resolve(nullptr);
}

void rtc_plugin::impl::get_stats(const args::peer_args& args, const responder& r) {
    auto p = find(args.pc, r);
    if (!p) {
        return;
    }
    auto* call = new pending_call{p, r, 0};
    GstPromise* promise = gst_promise_new_with_change_func(stats_cb, call, nullptr);
    g_signal_emit_by_name(p->webrtc, "get-stats", nullptr, promise);
}

} // namespace rtc
