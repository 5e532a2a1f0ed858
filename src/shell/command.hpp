#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

class app;

using json = nlohmann::json;

// A key that appears more than once in one object of a call's arguments.
// The JSON reader keeps only the last value, so a command whose argument is
// a strict record refuses the call when one of these lies inside it.
struct repeated_key {
    // The JSON pointer of the object within the arguments ("" for the
    // argument object itself, "/sample" for its member "sample").
    std::string object;
    std::string key;
};

// One call from a page: the command name, its argument object, the label of
// the calling window and the origin of the calling page.
struct invocation {
    std::string command;
    json args;
    std::string window_label;
    std::string origin;
    std::vector<repeated_key> repeated_keys;
};

// One call as the page's bridge script sends it: the JSON text
// {"id": any, "cmd": string, "args": value or absent}.
struct bridge_call {
    json id;
    std::string command;
    json args;
    // Keys repeated inside `args`, in the order they were read.
    std::vector<repeated_key> repeated_keys;
};

// The longest call text taken from the page. The largest calls carry a
// request body in base64; a call past this is refused as malformed before
// anything of it is built.
inline constexpr std::size_t max_call_bytes = std::size_t{64} * 1024 * 1024;

// Reads one call's text. Absent or null arguments read as an empty object;
// nothing comes back for text that is no such call, nor for one longer than
// `max_call_bytes` or nested deeper than the JSON reader's limit. Any
// thread; pure.
std::optional<bridge_call> parse_bridge_call(std::string_view text);

// The answer handle of one call. Copies share one answer: the first resolve
// or reject wins and later ones are ignored, so every call is answered
// exactly once. A call whose responder is dropped unanswered is rejected
// with "Command <name> was dropped" so the page never waits forever.
// Any thread; the answer is delivered on the main loop.
class responder {
  public:
    using deliver_fn = std::function<void(bool ok, json value)>;

    responder(std::string command, deliver_fn deliver);

    void resolve(json value) const;
    void reject(const std::string& error) const;

    // True once an answer was given. Any thread.
    bool answered() const;

  private:
    struct state;
    std::shared_ptr<state> m_state;
};

// Runs a command's body and turns anything it throws into the rejection of
// that one call ("Command <name> failed: <reason>"), so that a handler that
// misreads outside input can never unwind into the event loop and end the
// program. An answer given before the throw stands. Any thread.
void run_guarded(const std::string& command, const responder& r, const std::function<void()>& body);

// A handler of the program's own commands. Returns false, without answering,
// for a name it does not know.
using command_handler = std::function<bool(app&, const invocation&, const responder&)>;

// A plug-in's command body. Plug-in commands are checked against the
// capability grants before they run.
using plugin_command = std::function<void(const invocation&, const responder&)>;

} // namespace shell
