#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace shell::log {

enum class level { error = 1, warn, info, debug, trace };

struct record {
    level lvl;
    std::string_view target;
    std::string_view message;
};

using sink = std::function<void(const record&)>;

// Installs the one process-wide sink, or removes it with an empty function.
// The program installs none, so every record is dropped before its message
// is built; tests install a capturing sink. Any thread.
void set_sink(sink s);

// True when a sink is installed, so callers can skip building a message.
// Any thread.
bool enabled();

// Hands one record to the sink, if any. Any thread; the sink runs on the
// calling thread under a lock, one record at a time.
void write(level lvl, std::string_view target, std::string_view message);

inline void info(std::string_view target, std::string_view message) {
    write(level::info, target, message);
}

} // namespace shell::log
