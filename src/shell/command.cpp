/*
 * Implements the one-shot answer handle of a command call, the reading of a call's text, and the
 * guard around a command body. A responder's copies share one state whose atomic flag lets only
 * the first resolve or reject deliver; if every copy goes away unanswered, the state's destructor
 * delivers a "dropped" failure instead. parse_bridge_call turns a call's JSON into its id,
 * command, arguments and the repeated keys found under the arguments.
 */
#include "command.hpp"

#include "bounded_json.hpp"
#include "log.hpp"

#include <atomic>
#include <exception>

namespace shell {

struct responder::state {
    std::string command;
    deliver_fn deliver;
    std::atomic<bool> answered{false};

    // exchange returns the earlier flag, so across all threads exactly one caller sees false and
    // may deliver.
    bool claim() { return !answered.exchange(true, std::memory_order_acq_rel); }

    ~state() {
        if (claim() && deliver) {
            deliver(false, json("Command " + command + " was dropped"));
        }
    }
};

responder::responder(std::string command, deliver_fn deliver) : m_state(std::make_shared<state>()) {
    m_state->command = std::move(command);
    m_state->deliver = std::move(deliver);
}

void responder::resolve(json value) const {
    if (m_state->claim()) {
        m_state->deliver(true, std::move(value));
    }
}

void responder::reject(const std::string& error) const {
    if (m_state->claim()) {
        m_state->deliver(false, json(error));
    }
}

std::optional<bridge_call> parse_bridge_call(std::string_view text) {
    // The reader keeps the last of two equal keys; they are noted as they
    // are read, so that a command with a strict record can refuse one that
    // hides a second value.
    std::vector<repeated_key> repeated;
    auto read = read_json(text, {max_call_bytes, max_json_depth, false},
                          [&repeated](const std::string& object, const std::string& key) {
                              repeated.push_back({object, key});
                          });
    if (!std::holds_alternative<json>(read)) {
        return std::nullopt;
    }
    json& call = std::get<json>(read);
    if (!call.is_object() || !call.contains("id") || !call.contains("cmd") ||
        !call["cmd"].is_string()) {
        return std::nullopt;
    }
    // Arguments default to an empty object when they are missing or null.
    bridge_call out{call["id"], call["cmd"].get<std::string>(), json::object(), {}};
    if (call.contains("args") && !call["args"].is_null()) {
        out.args = call["args"];
        for (auto& r : repeated) {
            if (r.object == "/args" || r.object.starts_with("/args/")) {
                // Dropping the five characters of "/args" makes pointers relative to the
                // arguments: "/args/opts" becomes "/opts", and "/args" itself becomes "".
                out.repeated_keys.push_back({r.object.substr(5), std::move(r.key)});
            }
        }
    }
    return out;
}

bool responder::answered() const {
    return m_state->answered.load(std::memory_order_acquire);
}

void run_guarded(const std::string& command, const responder& r,
                 const std::function<void()>& body) {
    std::string reason;
    try {
        body();
        return;
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "unknown failure";
    }
    log::write(log::level::error, "shell", "command " + command + " threw: " + reason);
    // When the body had already answered before throwing, this rejection claims nothing and is
    // dropped; the failure is still logged.
    r.reject("Command " + command + " failed: " + reason);
}

} // namespace shell
