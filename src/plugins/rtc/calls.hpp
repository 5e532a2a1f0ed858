#pragma once

// The answers webrtcbin gives through promises (descriptions made and set,
// statistics), handed on to the page's waiting call.

#include "plugins/rtc/peer.hpp"
#include "shell/command.hpp"

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

namespace rtc {

using shell::responder;

// One call waiting for a promise; the promise's change function deletes it.
struct pending_call {
    std::shared_ptr<peer> owner;
    responder answer;
    int sdp_type = 0;
};

// Change functions of the promises, each given a new pending_call.
void description_created_cb(GstPromise* promise, gpointer data);
void description_set_cb(GstPromise* promise, gpointer data);
void stats_cb(GstPromise* promise, gpointer data);

} // namespace rtc
