/*
 * Turns the page's publish, close and telemetry commands into authenticated requests to the live
 * server and maps each answer to a JSON value or a fixed failure text. Each command checks its own
 * arguments first, then asks token_or_end for the token, which ends the command with null when no
 * configuration exists and with its failure text otherwise, then takes the process-wide client.
 * authorised builds the request with the token as the basic-authentication password, and publish
 * also lets head_acceptable decide from the head alone whether the answer body is read.
 */
#include "pelkor_live/commands.hpp"

#include "pelkor_live/checks.hpp"
#include "pelkor_live/client.hpp"
#include "pelkor_live/telemetry.hpp"
#include "pelkor_live/texts.hpp"

namespace pelkor_live {
namespace {

using nlohmann::json;

// The configuration's token, or the command's end: null without a
// configuration, the failure text otherwise.
std::variant<std::string, outcome> token_or_end(const endpoint& ep) {
    config_result c = ep.config();
    switch (c.outcome) {
    case config_result::kind::token:
        return std::move(c.value);
    case config_result::kind::none:
        return outcome(json(nullptr));
    case config_result::kind::failure:
        // A failure leaves the switch, so its text becomes the string outcome; the return after
        // the switch also catches any value outside the three kinds.
        break;
    }
    return outcome(std::move(c.value));
}

// What a publish answer's head must hold before its body is worth reading.
bool head_acceptable(const response_head& h) {
    // The same tests publish repeats after the request, so a body is read only for a head that
    // could pass them all; publish checks again to give each failure its own text.
    return h.status == 201 && h.location && resource_of_location(*h.location) && h.id &&
           visible_ascii(*h.id) && resource_id(*h.id) &&
           !(h.content_length && *h.content_length > max_sdp_bytes);
}

request authorised(const endpoint& ep, std::string method, std::string path,
                   const std::string& token) {
    request r;
    r.method = std::move(method);
    // The path is joined as given, so it must bring its own leading "/"; the origin carries none.
    r.url = ep.origin + path;
    r.user = std::string(auth_user);
    r.password = token;
    return r;
}

} // namespace

nlohmann::json to_json(const Answer& a) {
    nlohmann::json out;
    out["sdp"] = a.sdp;
    out["resource"] = a.resource;
    out["sourceId"] = a.source_id;
    return out;
}

bool configured(const endpoint& ep) {
    return ep.config().outcome == config_result::kind::token;
}

outcome publish(const endpoint& ep, const std::string& device, const std::string& sdp) {
    // Both tests come before the configuration: a page that sends the wrong
    // thing learns so whatever the installation holds.
    if (device != published_robot || !video_offer(sdp)) {
        return std::string(invalid_offer);
    }
    auto token = token_or_end(ep);
    if (auto* end = std::get_if<outcome>(&token)) {
        return std::move(*end);
    }
    auto c = shared_client();
    if (auto* failure = std::get_if<std::string>(&c)) {
        return *failure;
    }
    request r = authorised(ep, "POST", std::string(whip_path), std::get<std::string>(token));
    r.content_type = "application/sdp";
    r.body = sdp;
    r.body_limit = max_answer_read;
    // A refused head ends the transfer at once instead of waiting for a body that is never read.
    r.on_head = [](const response_head& h) {
        return head_acceptable(h) ? head_verdict::read_body : head_verdict::drop_body;
    };
    response res = std::get<std::shared_ptr<const client>>(c)->send(r);
    // Also false when the client refuses the URL as a credential origin, so such an origin reads
    // as connection unavailable.
    if (!res.head_complete) {
        return std::string(connection_unavailable);
    }
    const response_head& h = res.head;
    // The checks run in a fixed order (status, location, id, declared length), so the first
    // failing one names the failure.
    if (h.status != 201) {
        return std::string(publisher_unavailable);
    }
    std::optional<std::string> resource =
        h.location ? resource_of_location(*h.location) : std::nullopt;
    if (!resource) {
        return std::string(invalid_session);
    }
    if (!h.id || !visible_ascii(*h.id) || !resource_id(*h.id)) {
        return std::string(invalid_source);
    }
    if (h.content_length && *h.content_length > max_sdp_bytes) {
        return std::string(invalid_answer);
    }
    // A body cut at the bound still counts as complete with body_over_limit set, which is why the
    // bound is checked separately after this.
    if (!res.body_complete) {
        return std::string(answer_unavailable);
    }
    if (res.body_over_limit) {
        return std::string(invalid_answer);
    }
    // A missing content type is passed as an empty string.
    std::string text = decode_body(res.body, h.content_type.value_or(""));
    if (!answer_text(text)) {
        return std::string(invalid_answer);
    }
    return to_json(Answer{std::move(text), std::move(*resource), *h.id});
}

outcome close(const endpoint& ep, const std::string& resource) {
    // Checked before it becomes part of the request path: a "../" or a query
    // from the page must not turn the DELETE into another request.
    if (!resource_id(resource)) {
        return std::string(invalid_session);
    }
    auto token = token_or_end(ep);
    if (auto* end = std::get_if<outcome>(&token)) {
        return std::move(*end);
    }
    auto c = shared_client();
    if (auto* failure = std::get_if<std::string>(&c)) {
        return *failure;
    }
    request r = authorised(ep, "DELETE", std::string(whip_path) + "/" + resource,
                           std::get<std::string>(token));
    // No head callback and a body bound of zero, so the client drops any answer body and the
    // request ends with its head.
    response res = std::get<std::shared_ptr<const client>>(c)->send(r);
    if (!res.head_complete) {
        return std::string(connection_unavailable);
    }
    // Any status: the server has heard the close, and there is nothing the
    // page could do about a refusal.
    return json(nullptr);
}

outcome telemetry(const endpoint& ep, const Telemetry& sample) {
    if (!telemetry_in_range(sample)) {
        return std::string(invalid_telemetry);
    }
    auto token = token_or_end(ep);
    if (auto* end = std::get_if<outcome>(&token)) {
        return std::move(*end);
    }
    auto c = shared_client();
    if (auto* failure = std::get_if<std::string>(&c)) {
        return *failure;
    }
    request r = authorised(ep, "POST", std::string(telemetry_path), std::get<std::string>(token));
    r.content_type = "application/json";
    r.body = telemetry_body(sample);
    r.time_limit = telemetry_time_limit;
    response res = std::get<std::shared_ptr<const client>>(c)->send(r);
    // Only a 2xx status counts as delivered; every other answer, or none, gives the same text.
    if (!res.head_complete || res.head.status < 200 || res.head.status > 299) {
        return std::string(telemetry_unavailable);
    }
    return json(nullptr);
}

} // namespace pelkor_live
