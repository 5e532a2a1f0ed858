/*
 * Maps each command name to a closure that reads and checks its JSON arguments first. An argument
 * failure rejects the call with its text; otherwise the parsed arguments and the responder go to
 * the matching impl method. Every closure holds a shared pointer to impl, so the state lives as
 * long as any command can still run. init stores the app and initialises the media stack, and
 * page_gone and shutdown close all peers.
 */
#include "plugins/rtc/plugin.hpp"

#include "plugins/rtc/plugin_impl.hpp"

#include <utility>
#include <variant>

namespace rtc {

using shell::invocation;
using shell::plugin_command;

// impl is shared, so the command closures copied out by commands() keep it alive on their own.
rtc_plugin::rtc_plugin() : m_impl(std::make_shared<impl>()) {}

rtc_plugin::~rtc_plugin() = default;

std::optional<int> rtc_plugin::init(app& a) {
    m_impl->owner = &a;
    // Null argc and argv initialise the media stack without command-line options. This must run
    // before any element is made.
    gst_init(nullptr, nullptr);
    return std::nullopt;
}

namespace {

// A command whose arguments are read by `read` first: an argument failure
// answers the call and the body never runs.
template <class Read, class Body> plugin_command checked(Read read, Body body) {
    return [read, body](const invocation& inv, const responder& r) {
        auto args = read(inv.args);
        // read returns a variant: an args::failure alternative holds the rejection text, and
        // alternative 0 holds the parsed arguments.
        if (const auto* failed = std::get_if<args::failure>(&args)) {
            r.reject(failed->text);
            return;
        }
        body(std::get<0>(args), r);
    };
}

} // namespace

std::map<std::string, plugin_command> rtc_plugin::commands() {
    auto self = m_impl;
    auto peer_only = [](const char* command) {
        return [command](const json& a) { return args::read_peer(a, command); };
    };
    // bind turns a member pointer into a body. For example, bind(&impl::close) calls
    // self->close(args, r).
    auto bind = [self](auto method) {
        return [self, method](const auto& a, const responder& r) { ((*self).*method)(a, r); };
    };
    // true selects set_local_description and false selects set_remote_description, with one reader
    // shared by both.
    auto description = [self](bool local) {
        return [self, local](const args::description_args& a, const responder& r) {
            self->set_description(a, r, local);
        };
    };
    // The SDP type is passed as an int, for example GST_WEBRTC_SDP_TYPE_OFFER for create_offer.
    auto create_description = [self](int type) {
        return [self, type](const args::peer_args& a, const responder& r) {
            self->create_description(a, r, type);
        };
    };
    auto read_description = [](const char* command) {
        return [command](const json& a) { return args::read_description(a, command); };
    };
    return {
        {"create", checked(args::read_create, bind(&impl::create))},
        {"close", checked(peer_only("close"), bind(&impl::close))},
        {"add_transceiver", checked(args::read_add_transceiver, bind(&impl::add_transceiver))},
        {"create_data_channel",
         checked(args::read_create_data_channel, bind(&impl::create_data_channel))},
        {"create_offer",
         checked(peer_only("create_offer"), create_description(GST_WEBRTC_SDP_TYPE_OFFER))},
        {"create_answer",
         checked(peer_only("create_answer"), create_description(GST_WEBRTC_SDP_TYPE_ANSWER))},
        {"set_local_description",
         checked(read_description("set_local_description"), description(true))},
        {"set_remote_description",
         checked(read_description("set_remote_description"), description(false))},
        {"add_ice_candidate",
         checked(args::read_add_ice_candidate, bind(&impl::add_ice_candidate))},
        {"channel_send", checked(args::read_channel_send, bind(&impl::channel_send))},
        {"channel_close",
         checked([](const json& a) { return args::read_channel(a, "channel_close"); },
                 bind(&impl::channel_close))},
        {"send_audio", checked(args::read_send_audio, bind(&impl::send_audio))},
        {"forward_video", checked(args::read_forward_video, bind(&impl::forward_video))},
        {"show_video", checked(args::read_show_video, bind(&impl::show_video))},
        {"set_send_parameters",
         checked(args::read_set_send_parameters, bind(&impl::set_send_parameters))},
        {"request_key_frame",
         checked(args::read_request_key_frame, bind(&impl::request_key_frame))},
        {"get_stats", checked(peer_only("get_stats"), bind(&impl::get_stats))},
        {"set_codec_preferences",
         checked(args::read_set_codec_preferences, bind(&impl::set_codec_preferences))},
        {"get_capabilities", checked(args::read_get_capabilities, bind(&impl::get_capabilities))},
    };
}

void rtc_plugin::page_gone(app&, const std::string& window_label) {
    // Only the main window's page receives events, so another window leaving closes nothing.
    if (window_label == event_window) {
        m_impl->close_all();
    }
}

void rtc_plugin::shutdown(app&) {
    m_impl->close_all();
}

} // namespace rtc
