#include "plugins/rtc/channels.hpp"
#include "plugins/rtc/media.hpp"
#include "plugins/rtc/plugin_impl.hpp"
#include "shell/base64.hpp"

#include <gst/app/gstappsrc.h>

namespace rtc {

using shell::base64_decode;

void rtc_plugin::impl::add_transceiver(const json& args, const responder& r) {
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
    auto direction = wire::direction_value(args.value("direction", "sendrecv"));
    if (!direction) {
        r.reject(invalid_arg("direction", command, "a transceiver direction"));
        return;
    }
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
        p->find_transceiver(tid)->source = source;
    }
    r.resolve(tid);
}

void rtc_plugin::impl::create_data_channel(const json& args, const responder& r) {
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
    if (args.contains("maxRetransmits") && !args["maxRetransmits"].is_null()) {
        if (!args["maxRetransmits"].is_number_unsigned() ||
            args["maxRetransmits"].get<std::uint64_t>() > 65535) {
            r.reject(invalid_arg("maxRetransmits", command, "an integer 0..65535 or null"));
            return;
        }
        max_retransmits = args["maxRetransmits"].get<int>();
    }
    GstStructure* options =
        gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, gboolean(ordered),
                          "max-retransmits", G_TYPE_INT, max_retransmits, nullptr);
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
    gst_object_unref(dc);
    r.resolve(std::move(info));
}

std::shared_ptr<channel> rtc_plugin::impl::find_channel(peer& p, const json& args,
                                                        const char* command, const responder& r) {
    if (!args.contains("channel") || !args["channel"].is_number_unsigned()) {
        r.reject(invalid_arg("channel", command, "a data channel id"));
        return nullptr;
    }
    std::lock_guard guard(p.mutex);
    auto it = p.channels.find(args["channel"].get<std::uint64_t>());
    if (it == p.channels.end()) {
        r.reject("the data channel is closed");
        return nullptr;
    }
    return it->second;
}

void rtc_plugin::impl::channel_send(const json& args, const responder& r) {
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
    if (args.value("binary", true)) {
        GBytes* data = g_bytes_new(bytes->data(), bytes->size());
        sent = gst_webrtc_data_channel_send_data_full(c->dc, data, &error);
        g_bytes_unref(data);
    } else {
        sent = gst_webrtc_data_channel_send_string_full(c->dc, bytes->c_str(), &error);
    }
    if (!sent) {
        std::string text = error ? error->message : "sending on the data channel failed";
        if (error) {
            g_error_free(error);
        }
        r.reject(text);
        return;
    }
    r.resolve(nullptr);
}

void rtc_plugin::impl::channel_close(const json& args, const responder& r) {
    const char* command = "channel_close";
    auto p = find(args, command, r);
    if (!p) {
        return;
    }
    auto c = find_channel(*p, args, command, r);
    if (!c) {
        return;
    }
    gst_webrtc_data_channel_close(c->dc);
    r.resolve(nullptr);
}

void rtc_plugin::impl::send_audio(const json& args, const responder& r) {
    const char* command = "send_audio";
    auto p = find(args, command, r);
    if (!p) {
        return;
    }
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
        source = GST_ELEMENT(gst_object_ref(t->source));
    }
    GstBuffer* buffer = gst_buffer_new_memdup(bytes->data(), bytes->size());
    gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
    gst_object_unref(source);
    r.resolve(nullptr);
}

void rtc_plugin::impl::forward_video(const json& args, const responder& r) {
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
    in->forwards.push_back({to, *to_tid, false});
    r.resolve(nullptr);
}

} // namespace rtc
