/*
 * Binds the live commands to the shell. endpoint_of takes the server origin from the deployment
 * profile and builds a configuration reader from the program's identifier. Each command handler
 * checks its arguments on the calling thread and rejects at once on a wrong shape; otherwise it
 * hands the command to run, which executes it on the runtime's blocking pool and passes the
 * outcome to answer. The tasks capture their endpoint and arguments by value, so nothing refers
 * back to the call.
 */
#include "pelkor_live/pelkor_live.hpp"

#include "pelkor_live/telemetry.hpp"
#include "shell/arg_failure.hpp"
#include "shell/runtime.hpp"

namespace pelkor_live {
namespace {

using nlohmann::json;

// A required string argument, or the argument failure text.
std::variant<std::string, std::string> string_arg(const json& args, std::string_view command,
                                                  std::string_view key) {
    // A non-object argument and a missing key both give the missing-key text.
    auto it = args.is_object() ? args.find(std::string(key)) : args.end();
    if (!args.is_object() || it == args.end()) {
        // Both alternatives are std::string, so the index marks which is meant: 0 is the value, 1
        // the failure text.
        return std::variant<std::string, std::string>(
            std::in_place_index<1>,
            shell::arg_failure(command, key,
                               "command " + std::string(command) + " missing required key " +
                                   std::string(key)));
    }
    if (!it->is_string()) {
        return std::variant<std::string, std::string>(
            std::in_place_index<1>,
            shell::arg_failure(command, key,
                               "invalid type: " + shell::describe_value(*it) +
                                   ", expected a string"));
    }
    return std::variant<std::string, std::string>(std::in_place_index<0>, it->get<std::string>());
}

// A JSON value resolves the call and a string rejects it; each outcome answers exactly once.
void answer(const shell::responder& r, outcome result) {
    if (auto* failure = std::get_if<std::string>(&result)) {
        r.reject(*failure);
    } else {
        r.resolve(std::move(std::get<json>(result)));
    }
}

// Runs `body` off the main loop: a request may wait up to its time limit.
template <typename Body> void run(const shell::responder& r, Body body) {
    // The responder is captured by copy and the body moved in, so the task can answer after the
    // handler has returned.
    shell::runtime::global().spawn_blocking([r, body = std::move(body)] { answer(r, body()); });
}

} // namespace

endpoint endpoint_of(const shell::app& app) {
    const auto& deployment = app.config().deployment;
    std::string origin;
    if (auto it = deployment.find("live"); it != deployment.end() && it->is_string()) {
        origin = it->get<std::string>();
        while (!origin.empty() && origin.back() == '/') {
            origin.pop_back();
        }
    }
    // The file is read each time the function is called, not when the endpoint is built.
    return endpoint{origin,
                    [identifier = app.config().identifier] { return read_config(identifier); }};
}

bool pelkor_live_configured(const shell::app& app) {
    // Any result other than a token, including a failure, reads as false.
    return configured(endpoint_of(app));
}

void pelkor_live_publish(const shell::app& app, const shell::invocation& call,
                         const shell::responder& r) {
    const char* command = "pelkor_live_publish";
    auto device = string_arg(call.args, command, "device");
    // The device is checked before the sdp, so a call missing both reports the device.
    if (device.index() == 1) {
        r.reject(std::get<1>(device));
        return;
    }
    auto sdp = string_arg(call.args, command, "sdp");
    if (sdp.index() == 1) {
        r.reject(std::get<1>(sdp));
        return;
    }
    // The endpoint is built here on the main thread and copied into the task.
    run(r, [ep = endpoint_of(app), device = std::get<0>(device), sdp = std::get<0>(sdp)] {
        return publish(ep, device, sdp);
    });
}

void pelkor_live_close(const shell::app& app, const shell::invocation& call,
                       const shell::responder& r) {
    auto resource = string_arg(call.args, "pelkor_live_close", "resource");
    if (resource.index() == 1) {
        r.reject(std::get<1>(resource));
        return;
    }
    run(r,
        [ep = endpoint_of(app), resource = std::get<0>(resource)] { return close(ep, resource); });
}

void pelkor_live_telemetry(const shell::app& app, const shell::invocation& call,
                           const shell::responder& r) {
    auto sample = read_sample(call.args, "pelkor_live_telemetry", call.repeated_keys);
    if (auto* failure = std::get_if<std::string>(&sample)) {
        r.reject(*failure);
        return;
    }
    run(r, [ep = endpoint_of(app), sample = std::get<Telemetry>(sample)] {
        return telemetry(ep, sample);
    });
}

} // namespace pelkor_live
