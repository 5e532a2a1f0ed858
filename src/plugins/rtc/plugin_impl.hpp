#pragma once

// The plug-in's state (its peers by id) and its command bodies, which live
// in signalling_commands.cpp and media_commands.cpp.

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

    // The peer `pc` names, or null after answering the call.
    std::shared_ptr<peer> find(const json& args, const char* command, const responder& r);

    // Signalling: signalling_commands.cpp.
    void create(const json& args, const responder& r);
    void close(const json& args, const responder& r);
    void create_description(const json& args, const responder& r, int type);
    void set_description(const json& args, const responder& r, bool local);
    void add_ice_candidate(const json& args, const responder& r);
    void get_stats(const json& args, const responder& r);

    // Media and data: media_commands.cpp.
    void add_transceiver(const json& args, const responder& r);
    void create_data_channel(const json& args, const responder& r);
    std::shared_ptr<channel> find_channel(peer& p, const json& args, const char* command,
                                          const responder& r);
    void channel_send(const json& args, const responder& r);
    void channel_close(const json& args, const responder& r);
    void send_audio(const json& args, const responder& r);
    void forward_video(const json& args, const responder& r);
};

} // namespace rtc
