#include "command.hpp"

#include <atomic>

namespace shell {

struct responder::state {
    std::string command;
    deliver_fn deliver;
    std::atomic<bool> answered{false};

    bool claim() { return !answered.exchange(true, std::memory_order_acq_rel); }

    ~state() {
        if (claim() && deliver) {
            deliver(false, json("Command " + command + " was dropped"));
        }
    }
};

responder::responder(std::string command, deliver_fn deliver)
    : m_state(std::make_shared<state>()) {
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

bool responder::answered() const { return m_state->answered.load(std::memory_order_acquire); }

} // namespace shell
