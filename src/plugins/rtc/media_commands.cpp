/*
 * Carries out the page's media and data-channel commands for a peer: adding transceivers, opening
 * and using data channels, pushing and repeating audio packets, forwarding video from one peer to
 * another, limiting sent video and asking for key frames, showing a received picture under the
 * page, and setting codec preferences and capabilities. Each command first looks up its peer with
 * find and returns at once when that gives nothing. Transceiver and channel records are read or
 * changed only while the peer's mutex is held. References taken under the lock let the GStreamer
 * calls and signal emissions run after it is released.
 */
#include "plugins/rtc/channels.hpp"
#include "plugins/rtc/media.hpp"
#include "plugins/rtc/plugin_impl.hpp"

#include <gst/app/gstappsrc.h>
#include <utility>

namespace rtc {

// A sending direction builds the whole chain through sending_chain, which also creates the
// transceiver. Any other direction asks webrtcbin for a bare transceiver that offers every codec
// the stack can receive. Either way the peer records the transceiver and the page gets its id.
void rtc_plugin::impl::add_transceiver(const args::transceiver_args& args, const responder& r) {
    auto p = find(args.pc, r);
    if (!p) {
        return;
    }
    const std::string& kind = args.kind;
    // Only these two directions get an appsrc; recvonly and inactive transceivers are built
    // without one.
    bool sends = args.direction == GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY ||
                 args.direction == GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
    GstWebRTCRTPTransceiver* t = nullptr;
    GstElement* source = nullptr;
    encode_parts encode;
    if (sends) {
        std::string error;
        t = sending_chain(*p, kind, source, encode, error);
        if (!t) {
            // sending_chain may hand out an appsrc or encoder source before it fails; each holds
            // one reference that no record will own, so it is dropped here.
            for (GstElement* e : {source, encode.source}) {
                if (e) {
                    gst_object_unref(e);
                }
            }
            r.reject(error);
            return;
        }
        g_object_set(t, "direction", GstWebRTCRTPTransceiverDirection(args.direction), nullptr);
    } else {
        // An empty list refuses the kind before webrtcbin sees it, rather than adding a
        // transceiver with no codecs.
        auto offered = available_codecs(kind);
        if (offered.empty()) {
            r.reject("the media stack cannot receive " + kind);
            return;
        }
        GstCaps* caps = gst_caps_from_string(codecs::rtp_caps(offered).c_str());
        g_signal_emit_by_name(p->webrtc, "add-transceiver",
                              GstWebRTCRTPTransceiverDirection(args.direction), caps, &t);
        gst_caps_unref(caps);
        if (!t) {
            r.reject("adding the " + kind + " transceiver failed");
            return;
        }
        // The signal hands over a reference; webrtcbin keeps its own.
        gst_object_unref(t);
    }
    // The record takes over the references from sending_chain. For a receive-only transceiver the
    // source stays null, and later commands test it to tell sending transceivers from the rest.
    std::uint64_t tid = 0;
    {
        std::lock_guard guard(p->mutex);
        tid = p->transceiver_id(t, kind);
        auto* added = p->find_transceiver(tid);
        added->source = source;
        added->encode_source = encode.source;
        added->encode_size = encode.size;
        added->encoder = encode.encoder;
    }
    r.resolve(tid);
}

void rtc_plugin::impl::create_data_channel(const args::data_channel_args& args,
                                           const responder& r) {
    auto p = find(args.pc, r);
    if (!p) {
        return;
    }
    // ordered and max-retransmits go to webrtcbin as the options structure of its
    // create-data-channel signal.
    GstStructure* options =
        gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, gboolean(args.ordered),
                          "max-retransmits", G_TYPE_INT, args.max_retransmits, nullptr);
    GstWebRTCDataChannel* dc = nullptr;
    g_signal_emit_by_name(p->webrtc, "create-data-channel", args.label.c_str(), options, &dc);
    gst_structure_free(options);
    if (!dc) {
        r.reject("creating the data channel failed");
        return;
    }
    json info;
    {
        std::lock_guard guard(p->mutex);
        // The channel is adopted and described under the peer's lock, so its id and the json
        // agree; the signal's reference is dropped only after adoption.
        info = channel_json(adopt_channel(p, dc)->id, dc);
    }
    gst_object_unref(dc);
    r.resolve(std::move(info));
}

// Rejects with "closed" when the id is not in the peer's map. The returned shared_ptr keeps the
// channel alive after the lock is released, even if it is removed from the map while a send runs.
std::shared_ptr<channel> rtc_plugin::impl::find_channel(peer& p, std::uint64_t id,
                                                        const responder& r) {
    std::lock_guard guard(p.mutex);
    auto it = p.channels.find(id);
    if (it == p.channels.end()) {
        r.reject("the data channel is closed");
        return nullptr;
    }
    return it->second;
}

void rtc_plugin::impl::channel_send(const args::channel_send_args& args, const responder& r) {
    auto p = find(args.pc, r);
    if (!p) {
        return;
    }
    auto c = find_channel(*p, args.channel, r);
    if (!c) {
        return;
    }
    GError* error = nullptr;
    gboolean sent = FALSE;
    if (args.binary) {
        GBytes* data = g_bytes_new(args.data.data(), args.data.size());
        sent = gst_webrtc_data_channel_send_data_full(c->dc, data, &error);
        g_bytes_unref(data);
    } else {
        sent = gst_webrtc_data_channel_send_string_full(c->dc, args.data.c_str(), &error);
    }
    if (!sent) {
        // The message is copied into text before the GError is freed.
        std::string text = error ? error->message : "sending on the data channel failed";
        if (error) {
            g_error_free(error);
        }
        r.reject(text);
        return;
    }
    r.resolve(nullptr);
}

void rtc_plugin::impl::channel_close(const args::channel_args& args, const responder& r) {
    auto p = find(args.pc, r);
    if (!p) {
        return;
    }
    auto c = find_channel(*p, args.channel, r);
    if (!c) {
        return;
    }
    gst_webrtc_data_channel_close(c->dc);
    r.resolve(nullptr);
}

namespace {

// The packet bytes are copied into a new buffer, which the appsrc takes over.
void push_audio(GstElement* source, const std::string& packet) {
    gst_app_src_push_buffer(GST_APP_SRC(source),
                            gst_buffer_new_memdup(packet.data(), packet.size()));
}

// A packet that goes again at its pace for as long as its timer runs.
struct repeated_audio {
    // A weak reference, so a running timer does not keep a closed peer alive.
    std::weak_ptr<peer> owner;
    // The transceiver is held by id and looked up on each tick, since its record may be gone by
    // then.
    std::uint64_t transceiver = 0;
    std::string packet;
    sending::packet_pace pace;
};

// Each tick stops the timer when the peer, the transceiver or its appsrc is gone or the peer is
// closed. It then pushes as many copies as the pace says are due, which lets a late tick catch up.
gboolean repeat_audio_cb(gpointer data) {
    auto* repeated = static_cast<repeated_audio*>(data);
    auto p = repeated->owner.lock();
    if (!p) {
        return G_SOURCE_REMOVE;
    }
    GstElement* source = nullptr;
    {
        std::lock_guard guard(p->mutex);
        auto* t = p->find_transceiver(repeated->transceiver);
        if (!t || !t->source || p->closed) {
            if (t) {
                // Clearing the id stops send_audio from later removing a source that has already
                // ended.
                t->repeat_timer = 0;
            }
            return G_SOURCE_REMOVE;
        }
        // The appsrc is referenced under the lock so the pushes can run without it.
        source = GST_ELEMENT(gst_object_ref(t->source));
    }
    for (int due = repeated->pace.due(g_get_monotonic_time()); due > 0; --due) {
        push_audio(source, repeated->packet);
    }
    gst_object_unref(source);
    return G_SOURCE_CONTINUE;
}

} // namespace

// Sends one A-law packet on a sending audio transceiver. With repeat set, it keeps sending the
// same packet at its own length until the next send_audio call or until the transceiver or peer
// goes.
void rtc_plugin::impl::send_audio(const args::send_audio_args& args, const responder& r) {
    auto p = find(args.pc, r);
    if (!p) {
        return;
    }
    GstElement* source = nullptr;
    guint repeating = 0;
    {
        std::lock_guard guard(p->mutex);
        auto* t = p->find_transceiver(args.transceiver);
        if (!t || t->kind != "audio" || !t->source) {
            r.reject(invalid_arg("transceiver", "send_audio", "a sending audio transceiver"));
            return;
        }
        source = GST_ELEMENT(gst_object_ref(t->source));
        // The old timer id is taken out under the lock and removed after it, so a timer callback
        // cannot find a stale id.
        repeating = std::exchange(t->repeat_timer, 0);
    }
    // Every packet ends the repetition of the one before.
    if (repeating != 0) {
        g_source_remove(repeating);
    }
    push_audio(source, args.data);
    gst_object_unref(source);
    if (args.repeat) {
        // A-law at 8 kHz: a byte lasts 125 microseconds.
        std::int64_t duration_us = std::int64_t(args.data.size()) * 125;
        auto* repeated = new repeated_audio{p, args.transceiver, args.data, {}};
        repeated->pace.start(g_get_monotonic_time(), duration_us);
        // The interval is cut to whole milliseconds, so pace.due fixes the count of copies each
        // tick. The destroy notify frees the record whether the callback or send_audio ends the
        // timer.
        guint timer = g_timeout_add_full(
            G_PRIORITY_DEFAULT, guint(duration_us / 1000), repeat_audio_cb, repeated,
            [](gpointer data) { delete static_cast<repeated_audio*>(data); });
        // If the transceiver vanished between the two locks, the timer goes unrecorded and stops
        // itself on its next tick.
        std::lock_guard guard(p->mutex);
        if (auto* t = p->find_transceiver(args.transceiver)) {
            t->repeat_timer = timer;
        }
    }
    r.resolve(nullptr);
}

// Adds a forward from a video transceiver of one peer to a sending video transceiver of another.
// The two locks are taken one after the other, never together, so a peer may forward to itself and
// two peers forwarding to each other cannot deadlock.
void rtc_plugin::impl::forward_video(const args::forward_video_args& args, const responder& r) {
    const char* command = "forward_video";
    auto from = find(args.pc, r);
    if (!from) {
        return;
    }
    auto to = find(args.to, r);
    if (!to) {
        return;
    }
    {
        std::lock_guard guard(to->mutex);
        auto* out = to->find_transceiver(args.to_transceiver);
        if (!out || out->kind != "video" || !out->source) {
            r.reject(invalid_arg("toTransceiver", command, "a sending video transceiver"));
            return;
        }
    }
    std::lock_guard guard(from->mutex);
    auto* in = from->find_transceiver(args.transceiver);
    if (!in || in->kind != "video") {
        r.reject(invalid_arg("transceiver", command, "a video transceiver"));
        return;
    }
    // The target is held by pointer and transceiver id. It is checked only above, so the record
    // holds whatever the target was at that moment.
    in->forwards.push_back({to, args.to_transceiver, false});
    r.resolve(nullptr);
}

void rtc_plugin::impl::set_send_parameters(const args::send_parameters_args& args,
                                           const responder& r) {
    auto p = find(args.pc, r);
    if (!p) {
        return;
    }
    std::lock_guard guard(p->mutex);
    auto* t = p->find_transceiver(args.transceiver);
    if (!t || t->kind != "video" || !t->source) {
        r.reject(invalid_arg("transceiver", "set_send_parameters", "a sending video transceiver"));
        return;
    }
    // Only a sending video transceiver has a router whose limits apply, which the source check
    // above ensures.
    t->router.set_limits({args.max_bitrate, args.max_framerate, args.scale});
    r.resolve(nullptr);
}

// Resolves true only when a webrtcbin source pad carries this transceiver and the event was
// accepted there. If no pad matches, it resolves false.
void rtc_plugin::impl::request_key_frame(const args::key_frame_args& args, const responder& r) {
    const char* command = "request_key_frame";
    auto p = find(args.pc, r);
    if (!p) {
        return;
    }
    GstWebRTCRTPTransceiver* native = nullptr;
    {
        std::lock_guard guard(p->mutex);
        auto* t = p->find_transceiver(args.transceiver);
        if (!t || t->kind != "video" || !t->t) {
            r.reject(invalid_arg("transceiver", command, "a received video transceiver"));
            return;
        }
        // The transceiver is referenced so the pad comparison stays valid after the lock is
        // released.
        native = GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(t->t));
    }
    // The request goes upstream from the pad that carries the transceiver's
    // received stream; the session turns it into a picture loss report to
    // the sender. Answers whether the stream was there to ask on.
    bool sent = false;
    GstIterator* pads = gst_element_iterate_src_pads(p->webrtc);
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done) {
        switch (gst_iterator_next(pads, &item)) {
        case GST_ITERATOR_OK: {
            auto* pad = GST_PAD(g_value_get_object(&item));
            GstWebRTCRTPTransceiver* carried = nullptr;
            // g_object_get hands back a reference, which is dropped below whether or not it
            // matched.
            g_object_get(pad, "transceiver", &carried, nullptr);
            if (carried == native) {
                // The stack's upstream key-unit request, as its video
                // library builds it.
                GstStructure* request = gst_structure_new(
                    "GstForceKeyUnit", "running-time", G_TYPE_UINT64, GST_CLOCK_TIME_NONE,
                    "all-headers", G_TYPE_BOOLEAN, FALSE, "count", G_TYPE_UINT, 0u, nullptr);
                sent = gst_pad_send_event(
                           pad, gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM, request)) != FALSE;
                done = true;
            }
            if (carried) {
                gst_object_unref(carried);
            }
            // item is reset before the next gst_iterator_next can reuse it.
            g_value_reset(&item);
            break;
        }
        // The pad list changed mid-walk; the walk starts over and may test a pad twice.
        case GST_ITERATOR_RESYNC:
            gst_iterator_resync(pads);
            break;
        // DONE or ERROR ends the walk, leaving sent false when no pad matched.
        default:
            done = true;
            break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
    gst_object_unref(native);
    r.resolve(sent);
}

// Without pc, any shown picture is hidden; with pc, only one from that peer. Closing the valve
// stops decoded frames from reaching the window, and the placement is cleared.
void rtc_plugin::impl::hide_video(std::optional<std::uint64_t> pc) {
    if (!shown || (pc && shown->pc != *pc)) {
        return;
    }
    shown->picture->shown = false;
    g_object_set(shown->picture->valve, "drop", TRUE, nullptr);
    shown.reset();
    owner->place_video(event_window, std::nullopt);
}

// Places the received picture in the given box and answers its pixel size. An absent box hides the
// picture instead.
void rtc_plugin::impl::show_video(const args::show_video_args& args, const responder& r) {
    const char* command = "show_video";
    if (!args.box) {
        // Only the page's own picture is taken away: a late call for one
        // it replaced leaves the new one showing.
        if (shown && shown->pc == args.pc && shown->transceiver == args.transceiver) {
            hide_video();
        }
        r.resolve(nullptr);
        return;
    }
    auto p = find(args.pc, r);
    if (!p) {
        return;
    }
    std::shared_ptr<native_picture> picture;
    {
        std::lock_guard guard(p->mutex);
        auto* t = p->find_transceiver(args.transceiver);
        if (!t || t->kind != "video") {
            r.reject(invalid_arg("transceiver", command, "a received video transceiver"));
            return;
        }
        picture = t->picture;
    }
    // A transceiver has a picture only when the window can decode its video itself.
    if (!picture) {
        r.reject("the window cannot decode this video itself");
        return;
    }
    // The same picture shown again is only moved; it is not hidden and reopened.
    if (shown && shown->picture != picture) {
        hide_video();
    }
    const auto& [x, y, width, height] = *args.box;
    auto size = owner->place_video(event_window,
                                   shell::video_placement{x, y, width, height, args.backdrop});
    if (!size) {
        r.reject("the window cannot show video under its page");
        return;
    }
    // The caps are reset only when the size changes. Each side is at least 2, so a 1 × 1 box gets
    // 2 × 2 caps while width and height stay at 1.
    if (size->width != picture->width || size->height != picture->height) {
        picture->width = size->width;
        picture->height = size->height;
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx",
                                            "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, "width",
                                            G_TYPE_INT, std::max(size->width, 2), "height",
                                            G_TYPE_INT, std::max(size->height, 2), nullptr);
        g_object_set(picture->size, "caps", caps, nullptr);
        gst_caps_unref(caps);
    }
    if (!picture->shown) {
        picture->shown = true;
        g_object_set(picture->valve, "drop", FALSE, nullptr);
    }
    // shown changes only after placement succeeded, so a failed call leaves the old record as it
    // was.
    shown = shown_video{args.pc, args.transceiver, picture};
    r.resolve(json{{"width", size->width}, {"height", size->height}});
}

void rtc_plugin::impl::set_codec_preferences(const args::codec_preferences_args& args,
                                             const responder& r) {
    auto p = find(args.pc, r);
    if (!p) {
        return;
    }
    GstWebRTCRTPTransceiver* t = nullptr;
    std::string kind;
    {
        std::lock_guard guard(p->mutex);
        if (auto* known = p->find_transceiver(args.transceiver)) {
            t = known->t;
            kind = known->kind;
        }
    }
    if (!t) {
        r.reject(invalid_arg("transceiver", "set_codec_preferences", "a transceiver"));
        return;
    }
    // codecs::preferred fills chosen from the page's list and the codecs the stack can take for
    // this kind.
    auto available = available_codecs(kind);
    std::vector<codecs::codec> chosen;
    codecs::preferred(args.codecs, available, chosen);
    // An empty list restores the default; a list that names nothing this
    // window takes is refused, as an engine refuses a codec it lacks.
    if (args.codecs.empty()) {
        chosen = available;
    } else if (chosen.empty()) {
        r.reject(args::failure_text("set_codec_preferences", "codecs",
                                    "invalid value: no codec the window can take"));
        return;
    }
    // A sending transceiver announces its stream's SSRC through its
    // preferences; the new ones keep it.
    GstCaps* current = nullptr;
    g_object_get(t, "codec-preferences", &current, nullptr);
    guint ssrc = 0;
    // The SSRC is read from the first structure of the current preferences, if there is one.
    bool has_ssrc = current && !gst_caps_is_empty(current) &&
                    gst_structure_get_uint(gst_caps_get_structure(current, 0), "ssrc", &ssrc);
    if (current) {
        gst_caps_unref(current);
    }
    GstCaps* prefs = gst_caps_from_string(codecs::rtp_caps(chosen).c_str());
    if (has_ssrc) {
        gst_caps_set_simple(prefs, "ssrc", G_TYPE_UINT, ssrc, nullptr);
    }
    g_object_set(t, "codec-preferences", prefs, nullptr);
    gst_caps_unref(prefs);
    r.resolve(nullptr);
}

void rtc_plugin::impl::get_capabilities(const args::capabilities_args& args, const responder& r) {
    // Any kind other than audio or video answers null rather than an error.
    r.resolve(args.kind == "audio" || args.kind == "video"
                  ? codecs::capabilities(available_codecs(args.kind))
                  : json(nullptr));
}

} // namespace rtc
