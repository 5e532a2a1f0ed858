#include "plugins/rtc/media.hpp"

#include <algorithm>
#include <cmath>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <tuple>

namespace rtc {
namespace {

// The frame rate `s` declares, 0 where it declares none.
double framerate_of(const GstStructure* s) {
    gint num = 0;
    gint den = 0;
    if (gst_structure_get_fraction(s, "framerate", &num, &den) && num > 0 && den > 0) {
        return double(num) / den;
    }
    return 0;
}

// What the encoder way is set to when a stream turns to it: the picture
// size and rate, and the bitrate. Made under the peer's mutex, applied
// outside it.
struct encoder_setting {
    GstElement* size = nullptr;    // one reference
    GstElement* encoder = nullptr; // one reference
    GstCaps* caps = nullptr;
    std::uint64_t bitrate = 0;
    std::uint64_t max_bitrate = 0;
    int gop = 0;
};

encoder_setting encoder_setting_for(const transceiver& t) {
    encoder_setting s;
    s.size = GST_ELEMENT(gst_object_ref(t.encode_size));
    s.encoder = GST_ELEMENT(gst_object_ref(t.encoder));
    gint num = 0;
    gint den = 1;
    gst_util_double_to_fraction(t.router.target_framerate(), &num, &den);
    s.caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width",
                                 G_TYPE_INT, t.router.target().width, "height", G_TYPE_INT,
                                 t.router.target().height, "framerate", GST_TYPE_FRACTION, num, den,
                                 "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    s.bitrate = t.router.target_bitrate();
    s.max_bitrate = t.router.current_limits().max_bitrate.value_or(0);
    // A key frame every two seconds, so a receiver that lost one soon
    // finds the next.
    s.gop = std::max(1, int(2 * t.router.target_framerate()));
    return s;
}

void apply(encoder_setting& s) {
    g_object_set(s.encoder, "bitrate", guint(std::min<std::uint64_t>(s.bitrate, G_MAXUINT)),
                 "max-bitrate", guint(std::min<std::uint64_t>(s.max_bitrate, G_MAXUINT)),
                 "gop-size", guint(s.gop), nullptr);
    g_object_set(s.size, "caps", s.caps, nullptr);
    gst_caps_unref(s.caps);
    gst_object_unref(s.size);
    gst_object_unref(s.encoder);
}

struct sink_target {
    peer_ref owner;
    std::uint64_t transceiver = 0;
    bool video = false;
};

GstFlowReturn sample_cb(GstAppSink* sink, gpointer data) {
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
            shell::media_unit unit;
            unit.pc = p->id;
            unit.transceiver = target->transceiver;
            unit.video = target->video;
            if (target->video) {
                unit.key = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
                GstClockTime pts = GST_BUFFER_PTS(buffer);
                unit.timestamp_us = GST_CLOCK_TIME_IS_VALID(pts) ? pts / 1000 : 0;
            }
            unit.bytes = {map.data, map.size};
            p->send_media(unit);
            gst_buffer_unmap(buffer, &map);
        }
        if (target->video) {
            // Forwarding hands the same access unit on, so the next peer gets
            // the picture without a decode and encode in between, unless it
            // exceeds that sender's limits (sending.hpp).
            sending::size picture;
            double fps = 0;
            if (GstCaps* caps = gst_sample_get_caps(sample); caps && !gst_caps_is_empty(caps)) {
                const GstStructure* s = gst_caps_get_structure(caps, 0);
                gst_structure_get_int(s, "width", &picture.width);
                gst_structure_get_int(s, "height", &picture.height);
                fps = framerate_of(s);
            }
            std::int64_t now = g_get_monotonic_time();
            std::size_t bytes = gst_buffer_get_size(buffer);
            std::vector<GstElement*> sources;
            std::vector<encoder_setting> settings;
            {
                std::lock_guard guard(p->mutex);
                if (auto* t = p->find_transceiver(target->transceiver)) {
                    bool key = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
                    for (auto& f : t->forwards) {
                        auto other = f.to.lock();
                        if (!other || !(f.started = f.started || key)) {
                            continue;
                        }
                        auto tid = f.transceiver;
                        std::lock_guard other_guard(other->mutex);
                        auto* out = other->closed ? nullptr : other->find_transceiver(tid);
                        if (!out || !out->source) {
                            continue;
                        }
                        bool encode =
                            out->encode_source && out->router.route(now, bytes, key, picture, fps);
                        if (out->encode_source && !out->router.decided()) {
                            // Held back until the route is chosen.
                            continue;
                        }
                        if (encode && out->router.take_switched()) {
                            settings.push_back(encoder_setting_for(*out));
                        }
                        sources.push_back(
                            GST_ELEMENT(gst_object_ref(encode ? out->encode_source : out->source)));
                    }
                }
            }
            for (auto& setting : settings) {
                apply(setting);
            }
            for (GstElement* src : sources) {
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

struct picture_target {
    peer_ref owner;
    std::shared_ptr<native_picture> picture;
};

// A decoded picture stays mapped until the window has drawn its last frame
// of it.
struct held_sample {
    GstSample* sample;
    GstMapInfo map;
    held_sample(GstSample* s, const GstMapInfo& m) : sample(s), map(m) {}
    held_sample(const held_sample&) = delete;
    held_sample& operator=(const held_sample&) = delete;
    ~held_sample() {
        gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
        gst_sample_unref(sample);
    }
};

GstFlowReturn picture_cb(GstAppSink* sink, gpointer data) {
    auto* target = static_cast<picture_target*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) {
        return GST_FLOW_OK;
    }
    auto p = target->owner.lock();
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    const GstStructure* s =
        caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    int width = 0;
    int height = 0;
    GstMapInfo map;
    if (!p || !target->picture->shown || !buffer || !s ||
        !gst_structure_get_int(s, "width", &width) ||
        !gst_structure_get_int(s, "height", &height) || width <= 0 || height <= 0 ||
        !gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }
    auto stride = static_cast<std::size_t>(width) * 4;
    if (map.size < stride * static_cast<std::size_t>(height)) {
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }
    std::shared_ptr<held_sample> held(new held_sample{sample, map});
    shell::video_picture picture;
    picture.width = width;
    picture.height = height;
    picture.stride = static_cast<int>(stride);
    picture.data = map.data;
    picture.owner = std::move(held);
    p->owner->show_video_picture(event_window, std::move(picture));
    return GST_FLOW_OK;
}

// Units reach the decoder from a key frame on: a decoder started between
// key frames, or after units were lost, would show broken pictures.
GstPadProbeReturn key_gate_cb(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto& picture = **static_cast<std::shared_ptr<native_picture>*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer || !picture.need_key) {
        return GST_PAD_PROBE_OK;
    }
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT)) {
        return GST_PAD_PROBE_DROP;
    }
    picture.need_key = false;
    return GST_PAD_PROBE_OK;
}

// Starts a chain added to a running pipeline, the element nearest the sink
// first. A source started first pushes its stream start and caps at once, so
// a parser further down would take them on the source's thread while this
// thread is still activating it: the parser's start resets the state that
// its caps handling is filling in (a use-after-free inside h264parse under
// AddressSanitizer), or the source meets a flushing pad and stops for good.
// Started from the sink up, every element is running before data can reach
// it.
void bring_up(const std::vector<GstElement*>& chain) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        gst_element_sync_state_with_parent(*it);
    }
}

bool installed(std::initializer_list<const char*> factories) {
    for (const char* name : factories) {
        GstElementFactory* f = gst_element_factory_find(name);
        if (!f) {
            return false;
        }
        gst_object_unref(f);
    }
    return true;
}

// The H.264 profiles (by the stack's names) some installed video decoder
// takes.
std::vector<std::string> decodable_h264() {
    std::vector<std::string> out;
    GList* decoders = gst_element_factory_list_get_elements(
        GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO, GST_RANK_MARGINAL);
    for (const auto& profile : codecs::h264_profiles()) {
        std::string text = std::string("video/x-h264,profile=") + profile.stack_name;
        GstCaps* caps = gst_caps_from_string(text.c_str());
        for (GList* l = decoders; l; l = l->next) {
            if (gst_element_factory_can_sink_any_caps(GST_ELEMENT_FACTORY(l->data), caps)) {
                out.emplace_back(profile.stack_name);
                break;
            }
        }
        gst_caps_unref(caps);
    }
    gst_plugin_feature_list_free(decoders);
    return out;
}

// The branch that decodes received video for the window's own picture; null
// where the media stack lacks a part of it. The decoder takes every unit from
// the first key frame on, shown or not: a sender may send no other key frame
// unless asked (a browser does not), so a decoder started later could wait
// for ever. While nothing is shown the valve after it drops the pictures
// before they are converted and sized.
std::vector<GstElement*> picture_branch(const std::shared_ptr<peer>& p,
                                        const std::shared_ptr<native_picture>& picture) {
    if (!installed({"tee", "valve", "queue", "avdec_h264", "videoconvertscale", "capsfilter",
                    "appsink"})) {
        return {};
    }
    std::vector<GstElement*> branch = {make("queue"),      make("avdec_h264"),
                                       make("valve"),      make("videoconvertscale"),
                                       make("capsfilter"), make("appsink")};
    auto [queue, decoder, valve, convert, size, sink] =
        std::tuple{branch[0], branch[1], branch[2], branch[3], branch[4], branch[5]};
    g_object_set(valve, "drop", TRUE, nullptr);
    // Up to a second of units waits for a busy decoder; beyond that the
    // oldest go and the decoder starts again at the next key frame.
    g_object_set(queue, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time", GST_SECOND,
                 "leaky", 2, nullptr);
    g_signal_connect_data(
        queue, "overrun", G_CALLBACK(+[](GstElement*, gpointer data) {
            (*static_cast<std::shared_ptr<native_picture>*>(data))->need_key = true;
        }),
        new std::shared_ptr<native_picture>(picture),
        [](gpointer d, GClosure*) { delete static_cast<std::shared_ptr<native_picture>*>(d); },
        GConnectFlags(0));
    // One thread: frame threads would each hold a picture back.
    g_object_set(decoder, "max-threads", 1, nullptr);
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRx,pixel-aspect-ratio=1/1");
    g_object_set(size, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // No preroll: a sink behind the closed valve would otherwise hold the
    // whole pipeline back from playing, and with it the page's own sink.
    g_object_set(sink, "sync", FALSE, "async", FALSE, "emit-signals", FALSE, "max-buffers", 1u,
                 "drop", TRUE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = picture_cb;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new picture_target{p, picture},
                               [](gpointer d) { delete static_cast<picture_target*>(d); });
    GstPad* decoder_sink = gst_element_get_static_pad(decoder, "sink");
    gst_pad_add_probe(decoder_sink, GST_PAD_PROBE_TYPE_BUFFER, key_gate_cb,
                      new std::shared_ptr<native_picture>(picture),
                      [](gpointer d) { delete static_cast<std::shared_ptr<native_picture>*>(d); });
    gst_object_unref(decoder_sink);
    picture->valve = valve;
    picture->size = size;
    return branch;
}

} // namespace

std::vector<codecs::codec> available_codecs(const std::string& kind) {
    if (kind == "audio") {
        return installed({"rtppcmapay", "rtppcmadepay"}) ? codecs::supported(kind, {})
                                                         : std::vector<codecs::codec>{};
    }
    if (kind == "video" && installed({"rtph264pay", "rtph264depay", "h264parse"})) {
        return codecs::supported(kind, decodable_h264());
    }
    return {};
}

void pad_added_cb(GstElement*, GstPad* pad, gpointer data) {
    auto p = lock(data);
    if (!p || GST_PAD_DIRECTION(pad) != GST_PAD_SRC) {
        return;
    }
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) {
        caps = gst_pad_query_caps(pad, nullptr);
    }
    const GstStructure* s =
        caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    std::string media =
        s && gst_structure_get_string(s, "media") ? gst_structure_get_string(s, "media") : "";
    std::string encoding = s && gst_structure_get_string(s, "encoding-name")
                               ? gst_structure_get_string(s, "encoding-name")
                               : "";
    if (caps) {
        gst_caps_unref(caps);
    }

    GstWebRTCRTPTransceiver* native = nullptr;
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
        tid = p->transceiver_id(native, media);
    }
    if (native) {
        gst_object_unref(native);
    }

    bool video = media == "video" && encoding == "H264";
    bool audio = media == "audio" && encoding == "PCMA";
    std::vector<GstElement*> chain;
    std::vector<GstElement*> branch;
    std::shared_ptr<native_picture> picture;
    if (video) {
        picture = std::make_shared<native_picture>();
        branch = picture_branch(p, picture);
    }
    if (video) {
        GstElement* parse = make("h264parse");
        GstElement* filter = make("capsfilter");
        if (parse && filter) {
            // Every key frame carries its parameter sets, so the page's
            // decoder can start at any key frame.
            g_object_set(parse, "config-interval", -1, nullptr);
            GstCaps* want =
                gst_caps_from_string("video/x-h264,stream-format=byte-stream,alignment=au");
            g_object_set(filter, "caps", want, nullptr);
            gst_caps_unref(want);
        }
        chain = {make("rtph264depay"), parse, filter};
        if (!branch.empty()) {
            chain.push_back(make("tee"));
        }
    } else if (audio) {
        chain = {make("rtppcmadepay")};
    }
    GstElement* sink = make(video || audio ? "appsink" : "fakesink");
    chain.push_back(sink);
    auto missing = [](const std::vector<GstElement*>& elements) {
        return std::find(elements.begin(), elements.end(), nullptr) != elements.end();
    };
    if (missing(chain) || missing(branch)) {
        for (auto* list : {&chain, &branch}) {
            for (GstElement* e : *list) {
                if (e) {
                    gst_object_unref(e);
                }
            }
        }
        return;
    }
    if (video || audio) {
        // The page shows media as it comes; syncing to the clock here would
        // add the jitter buffer's whole latency to every frame.
        g_object_set(sink, "sync", FALSE, "emit-signals", FALSE, nullptr);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = sample_cb;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new sink_target{p, tid, video},
                                   [](gpointer d) { delete static_cast<sink_target*>(d); });
    } else {
        g_object_set(sink, "sync", FALSE, nullptr);
    }
    for (auto* list : {&chain, &branch}) {
        for (GstElement* e : *list) {
            gst_bin_add(GST_BIN(p->pipeline), e);
        }
        for (std::size_t i = 0; i + 1 < list->size(); ++i) {
            gst_element_link((*list)[i], (*list)[i + 1]);
        }
    }
    if (!branch.empty()) {
        // The tee feeds the page's sink and the window's own picture.
        gst_element_link(chain[chain.size() - 2], branch.front());
        bring_up(branch);
        std::lock_guard guard(p->mutex);
        if (auto* t = p->find_transceiver(tid)) {
            t->picture = picture;
        }
    }
    bring_up(chain);
    GstPad* sink_pad = gst_element_get_static_pad(chain.front(), "sink");
    gst_pad_link(pad, sink_pad);
    gst_object_unref(sink_pad);

    if (video || audio) {
        p->emit({{"type", "track"}, {"transceiver", tid}, {"kind", media}});
    }
}

namespace {

// Drops a decoded frame that comes before the next slot of the rate the
// rate element sends at (none yet: every frame goes on).
GstPadProbeReturn gate_frame(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstClockTime time = buffer ? GST_BUFFER_PTS(buffer) : GST_CLOCK_TIME_NONE;
    if (!GST_CLOCK_TIME_IS_VALID(time)) {
        return GST_PAD_PROBE_OK;
    }
    std::int64_t interval = 0;
    GstElement* rate = gst_pad_get_parent_element(pad);
    GstPad* out = rate ? gst_element_get_static_pad(rate, "src") : nullptr;
    if (GstCaps* caps = out ? gst_pad_get_current_caps(out) : nullptr) {
        double fps = gst_caps_is_empty(caps) ? 0 : framerate_of(gst_caps_get_structure(caps, 0));
        interval = fps > 0 ? std::int64_t(std::llround(GST_SECOND / fps)) : 0;
        gst_caps_unref(caps);
    }
    if (out) {
        gst_object_unref(out);
    }
    if (rate) {
        gst_object_unref(rate);
    }
    auto* gate = static_cast<sending::frame_gate*>(data);
    return gate->admit(std::int64_t(time), interval) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

} // namespace

// The encoder way of a sending video chain: received access units are
// decoded, scaled, held to the frame rate and encoded for a real-time link
// (the quickest setting, frames skipped rather than the bitrate exceeded).
// Empty where the media stack lacks a part of it.
std::vector<GstElement*> encoder_way() {
    if (!installed({"appsrc", "h264parse", "avdec_h264", "videoconvertscale", "videorate",
                    "capsfilter", "openh264enc"})) {
        return {};
    }
    std::vector<GstElement*> way = {
        make("appsrc"),    make("h264parse"),  make("avdec_h264"),  make("videoconvertscale"),
        make("videorate"), make("capsfilter"), make("openh264enc"), make("h264parse"),
        make("capsfilter")};
    GstCaps* in = gst_caps_from_string("video/x-h264,stream-format=byte-stream,alignment=au");
    g_object_set(way[0], "caps", in, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp",
                 TRUE, nullptr);
    // An encoder that falls behind loses the oldest units rather than
    // holding ever more of them; the picture recovers at the next key frame.
    g_object_set(way[0], "max-bytes", guint64(8'000'000), nullptr);
    gst_util_set_object_arg(G_OBJECT(way[0]), "leaky-type", "downstream");
    g_object_set(way[2], "max-threads", 2, nullptr);
    // Frames past the rate are dropped, never made up. A frame goes on only
    // once its time has reached the next slot of the rate, counted from the
    // first frame that came through: counted from the start of the
    // pipeline's running time, as by default, every slot the pipeline had
    // lived through before the way was taken would let a frame through, and
    // the stream would run at its full rate until the count caught up.
    g_object_set(way[4], "drop-only", TRUE, "skip-to-first", TRUE, nullptr);
    // The rate element itself makes up, after a stall, every slot it lived
    // through without a frame, and lets the stream run at its full rate
    // until its count has caught up; the gate before it skips such slots.
    GstPad* rate_in = gst_element_get_static_pad(way[4], "sink");
    gst_pad_add_probe(rate_in, GST_PAD_PROBE_TYPE_BUFFER, gate_frame, new sending::frame_gate,
                      [](gpointer gate) { delete static_cast<sending::frame_gate*>(gate); });
    gst_object_unref(rate_in);
    GstCaps* raw = gst_caps_from_string("video/x-raw,format=I420,pixel-aspect-ratio=1/1");
    g_object_set(way[5], "caps", raw, nullptr);
    gst_caps_unref(raw);
    gst_util_set_object_arg(G_OBJECT(way[6]), "complexity", "low");
    gst_util_set_object_arg(G_OBJECT(way[6]), "rate-control", "bitrate");
    g_object_set(way[6], "enable-frame-skip", TRUE, nullptr);
    g_object_set(way[7], "config-interval", -1, nullptr);
    g_object_set(way[8], "caps", in, nullptr);
    gst_caps_unref(in);
    return way;
}

GstWebRTCRTPTransceiver* sending_chain(peer& p, const std::string& kind, GstElement*& source,
                                       encode_parts& encode, std::string& error) {
    std::vector<GstElement*> chain;
    GstCaps* src_caps = nullptr;
    // Media sent on is packetised as it comes: PCMA, or H.264 announced as
    // constrained baseline (the first profile; a receiver reads the real
    // profile from the parameter sets).
    codecs::codec codec = codecs::supported(kind, {"constrained-baseline"}).front();
    if (kind == "audio") {
        chain = {make("appsrc"), make("rtppcmapay")};
        src_caps = gst_caps_from_string("audio/x-alaw,rate=8000,channels=1");
    } else {
        // Access units arrive whole, in byte-stream form, with their
        // parameter sets in every key frame. The parser reads the profile
        // and level the negotiated payloader asks for; the filter keeps
        // its output in byte-stream form, since the packetised form's
        // setup fails for a stream joined mid-way.
        chain = {make("appsrc"), make("h264parse"), make("capsfilter"), make("rtph264pay")};
        src_caps = gst_caps_from_string("video/x-h264,stream-format=byte-stream,alignment=au");
    }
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
    g_object_set(chain.front(), "caps", src_caps, "is-live", TRUE, "format", GST_FORMAT_TIME,
                 "do-timestamp", TRUE, nullptr);
    gst_caps_unref(src_caps);
    // The stream's SSRC is fixed before the offer is made, so the offer
    // can announce it (a=ssrc): a receiver that routes packets by SSRC
    // maps them to this section from the first packet on.
    guint ssrc = g_random_int();
    if (kind == "audio") {
        g_object_set(chain.back(), "pt", codec.payload, "ssrc", ssrc, nullptr);
    } else {
        g_object_set(chain.back(), "pt", codec.payload, "config-interval", -1, "ssrc", ssrc,
                     nullptr);
        g_object_set(chain[1], "config-interval", -1, nullptr);
        GstCaps* form = gst_caps_from_string("video/x-h264,stream-format=byte-stream,alignment=au");
        g_object_set(chain[2], "caps", form, nullptr);
        gst_caps_unref(form);
    }
    // Video takes a second way in, through the encoder, joined to the first
    // before the payloader.
    std::vector<GstElement*> way;
    if (kind == "video") {
        way = encoder_way();
        GstElement* funnel = way.empty() ? nullptr : make("funnel");
        if (std::find(way.begin(), way.end(), nullptr) != way.end() || !funnel) {
            for (GstElement* e : way) {
                if (e) {
                    gst_object_unref(e);
                }
            }
            way.clear();
            g_warning("rtc: no video encoder: forwarded video goes on as received");
        } else {
            chain.insert(chain.end() - 1, funnel);
        }
    }
    for (auto* list : {&chain, &way}) {
        for (GstElement* e : *list) {
            gst_bin_add(GST_BIN(p.pipeline), e);
        }
        for (std::size_t i = 0; i + 1 < list->size(); ++i) {
            gst_element_link((*list)[i], (*list)[i + 1]);
        }
    }
    if (!way.empty()) {
        gst_element_link(way.back(), chain[chain.size() - 2]);
        bring_up(way);
        encode.source = GST_ELEMENT(gst_object_ref(way.front()));
        encode.size = way[5];
        encode.encoder = way[6];
    }
    GstPad* sink = gst_element_request_pad_simple(p.webrtc, "sink_%u");
    GstPad* out = gst_element_get_static_pad(chain.back(), "src");
    GstWebRTCRTPTransceiver* t = nullptr;
    if (sink) {
        g_object_get(sink, "transceiver", &t, nullptr);
    }
    if (t) {
        // webrtcbin writes the SSRC its codec preferences name into the
        // offer's a=ssrc lines; the payloader sends with the same one.
        GstCaps* prefs = gst_caps_from_string(codecs::rtp_caps({codec}).c_str());
        gst_caps_set_simple(prefs, "ssrc", G_TYPE_UINT, ssrc, nullptr);
        g_object_set(t, "codec-preferences", prefs, nullptr);
        gst_caps_unref(prefs);
    }
    if (!sink || !t || gst_pad_link(out, sink) != GST_PAD_LINK_OK) {
        error = "the media stack cannot send " + kind;
    }
    gst_object_unref(out);
    bring_up(chain);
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

} // namespace rtc
