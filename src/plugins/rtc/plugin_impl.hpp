#pragma once

// The plug-in's state (its peers by id) and its command bodies, which live
// in signalling_commands.cpp and media_commands.cpp.

#include "plugins/rtc/args.hpp"
#include "plugins/rtc/peer.hpp"
#include "plugins/rtc/plugin.hpp"
#include "shell/command.hpp"

namespace rtc {

using shell::responder;

struct rtc_plugin::impl {
    app* owner = nullptr;
    std::uint64_t next_peer = 1;
    // Peers by id; touched on the main thread only.
    std::map<std::uint64_t, std::shared_ptr<peer>> peers;
    // The received video the window shows natively, by peer and transceiver.
    struct shown_video {
        std::uint64_t pc = 0;
        std::uint64_t transceiver = 0;
        std::shared_ptr<native_picture> picture;
    };
    std::optional<shown_video> shown;

    // The peer `pc` names, or null after answering the call.
    std::shared_ptr<peer> find(std::uint64_t pc, const responder& r);

    // Signalling: signalling_commands.cpp.
    void create(const args::create_args& args, const responder& r);
    void close(const args::peer_args& args, const responder& r);
    // Closes every peer connection, as when the page that made them is gone.
    void close_all();
    void create_description(const args::peer_args& args, const responder& r, int type);
    void set_description(const args::description_args& args, const responder& r, bool local);
    void add_ice_candidate(const args::candidate_args& args, const responder& r);
    void get_stats(const args::peer_args& args, const responder& r);

    // Media and data: media_commands.cpp.
    void add_transceiver(const args::transceiver_args& args, const responder& r);
    void create_data_channel(const args::data_channel_args& args, const responder& r);
    std::shared_ptr<channel> find_channel(peer& p, std::uint64_t id, const responder& r);
    void channel_send(const args::channel_send_args& args, const responder& r);
    void channel_close(const args::channel_args& args, const responder& r);
    void send_audio(const args::send_audio_args& args, const responder& r);
    void forward_video(const args::forward_video_args& args, const responder& r);
    void show_video(const args::show_video_args& args, const responder& r);
    void set_send_parameters(const args::send_parameters_args& args, const responder& r);
    void request_key_frame(const args::key_frame_args& args, const responder& r);
    // Takes the window's own picture away; only that of peer `pc` when one
    // is named.
    void hide_video(std::optional<std::uint64_t> pc = std::nullopt);
    void set_codec_preferences(const args::codec_preferences_args& args, const responder& r);
    void get_capabilities(const args::capabilities_args& args, const responder& r);
};

} // namespace rtc
