/*
 * Holds the GStreamer promise callbacks for the rtc calls that wait on webrtcbin: creating an
 * offer or answer, setting a description, and reading statistics. Each callback receives a heap
 * pending_call and answers its responder once, with resolve or reject. It then unrefs the promise
 * and deletes the call, so neither may be touched after the callback runs. structure_json and
 * value_json turn GstStructure replies into JSON for the statistics.
 */
#include "plugins/rtc/calls.hpp"

#include "plugins/rtc/wire.hpp"

#include <gst/sdp/sdp.h>

namespace rtc {
namespace {

// Returns empty when the reply holds no error field, so callers read empty as success. The
// fallback is used only when the promise ended without a reply.
std::string promise_error(GstPromise* promise, const char* fallback) {
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
        return fallback;
    }
    const GstStructure* reply = gst_promise_get_reply(promise);
    GError* error = nullptr;
    // gst_structure_get hands back its own copy of the GError, so it is freed here once its
    // message has been copied.
    if (reply && gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr) && error) {
        std::string text = error->message;
        g_error_free(error);
        return text;
    }
    return "";
}

// Declared ahead because structure_json and value_json call each other for nested structures.
json value_json(const GValue* v);

json structure_json(const GstStructure* s) {
    json out = json::object();
    gst_structure_foreach(
        s,
        [](GQuark field, const GValue* value, gpointer data) -> gboolean {
            (*static_cast<json*>(data))[g_quark_to_string(field)] = value_json(value);
            return TRUE;
        },
        &out);
    return out;
}

json value_json(const GValue* v) {
    GType t = G_VALUE_TYPE(v);
    if (t == G_TYPE_BOOLEAN) {
        return bool(g_value_get_boolean(v));
    }
    if (t == G_TYPE_INT) {
        return g_value_get_int(v);
    }
    if (t == G_TYPE_UINT) {
        return g_value_get_uint(v);
    }
    if (t == G_TYPE_INT64) {
        return g_value_get_int64(v);
    }
    if (t == G_TYPE_UINT64) {
        return g_value_get_uint64(v);
    }
    if (t == G_TYPE_DOUBLE) {
        return g_value_get_double(v);
    }
    if (t == G_TYPE_STRING) {
        const char* s = g_value_get_string(v);
        return s ? json(s) : json(nullptr);
    }
    if (t == GST_TYPE_STRUCTURE) {
        const GstStructure* s = gst_value_get_structure(v);
        return s ? structure_json(s) : json(nullptr);
    }
    // Enums are shown by their nick text rather than their number. An unknown enum value, or any
    // type not handled above, becomes null.
    if (G_TYPE_IS_ENUM(t)) {
        GEnumValue* e = g_enum_get_value(G_ENUM_CLASS(g_type_class_peek(t)), g_value_get_enum(v));
        return e ? json(e->value_nick) : json(nullptr);
    }
    return nullptr;
}

} // namespace

void description_created_cb(GstPromise* promise, gpointer data) {
    auto* call = static_cast<pending_call*>(data);
    // The reply field and every message say "offer" only for an offer call and "answer" for
    // anything else.
    const char* field = call->sdp_type == GST_WEBRTC_SDP_TYPE_OFFER ? "offer" : "answer";
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
        call->answer.reject(std::string("creating the ") + field + " failed");
    } else {
        const GstStructure* reply = gst_promise_get_reply(promise);
        GstWebRTCSessionDescription* desc = nullptr;
        if (reply) {
            gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
        }
        if (!desc) {
            // The empty fallback lets the fixed "creating the … failed" text stand in when the
            // reply carries no error either.
            std::string error = promise_error(promise, "");
            call->answer.reject(error.empty() ? std::string("creating the ") + field + " failed"
                                              : error);
        } else {
            gchar* text = gst_sdp_message_as_text(desc->sdp);
            // Offers go through wire::offer_without_bundle_only before reaching the page; answers
            // go as generated.
            call->answer.resolve({{"type", field},
                                  {"sdp", call->sdp_type == GST_WEBRTC_SDP_TYPE_OFFER
                                              ? wire::offer_without_bundle_only(text)
                                              : std::string(text)}});
            g_free(text);
            gst_webrtc_session_description_free(desc);
        }
    }
    gst_promise_unref(promise);
    delete call;
}

void description_set_cb(GstPromise* promise, gpointer data) {
    auto* call = static_cast<pending_call*>(data);
    std::string error = promise_error(promise, "setting the session description failed");
    if (error.empty()) {
        call->answer.resolve(nullptr);
        // The state is emitted only if the owner is not closed. closed is read under the owner's
        // mutex, but emit_state runs after the lock is released.
        bool closed = false;
        {
            std::lock_guard guard(call->owner->mutex);
            closed = call->owner->closed;
        }
        if (!closed) {
            call->owner->emit_state();
        }
    } else {
        call->answer.reject(error);
    }
    gst_promise_unref(promise);
    delete call;
}

void stats_cb(GstPromise* promise, gpointer data) {
    auto* call = static_cast<pending_call*>(data);
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED ||
        !gst_promise_get_reply(promise)) {
        call->answer.reject("reading the statistics failed");
    } else {
        // The stats reply is one structure whose fields are reports. Fields that are not objects
        // are dropped. Each report keeps its own id or else takes its field name, so {"rtp-1":
        // {...}} becomes [{..., "id": "rtp-1"}].
        json all = structure_json(gst_promise_get_reply(promise));
        json list = json::array();
        for (auto& [key, report] : all.items()) {
            if (report.is_object()) {
                report["id"] = report.value("id", key);
                list.push_back(std::move(report));
            }
        }
        call->answer.resolve(std::move(list));
    }
    gst_promise_unref(promise);
    delete call;
}

} // namespace rtc
