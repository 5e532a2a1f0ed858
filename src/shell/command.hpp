#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace shell {

class app;

using json = nlohmann::json;

// One call from a page: the command name, its argument object, the label of
// the calling window and the origin of the calling page.
struct invocation {
    std::string command;
    json args;
    std::string window_label;
    std::string origin;
};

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

// A handler of the program's own commands. Returns false, without answering,
// for a name it does not know.
using command_handler = std::function<bool(app&, const invocation&, const responder&)>;

// A plug-in's command body. Plug-in commands are checked against the
// capability grants before they run.
using plugin_command = std::function<void(const invocation&, const responder&)>;

} // namespace shell
