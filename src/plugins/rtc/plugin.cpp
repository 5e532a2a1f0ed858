#include "plugins/rtc/plugin.hpp"

#include "plugins/rtc/plugin_impl.hpp"

#include <utility>

namespace rtc {

using shell::invocation;
using shell::plugin_command;

rtc_plugin::rtc_plugin() : m_impl(std::make_shared<impl>()) {}

rtc_plugin::~rtc_plugin() = default;

std::optional<int> rtc_plugin::init(app& a) {
    m_impl->owner = &a;
    gst_init(nullptr, nullptr);
    return std::nullopt;
}

std::map<std::string, plugin_command> rtc_plugin::commands() {
    auto self = m_impl;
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
    auto peers = std::exchange(m_impl->peers, {});
    for (auto& [id, p] : peers) {
        teardown(*p);
    }
}

} // namespace rtc
