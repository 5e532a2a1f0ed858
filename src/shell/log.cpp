/*
 * Holds one sink behind a mutex, with an atomic flag that mirrors whether it is set so that
 * callers can test it without taking the lock.
 */
#include "log.hpp"

#include <atomic>
#include <mutex>

namespace shell::log {
namespace {

std::mutex g_mutex;
sink g_sink;
std::atomic<bool> g_enabled{false};

} // namespace

void set_sink(sink s) {
    std::lock_guard lock(g_mutex);
    g_sink = std::move(s);
    g_enabled.store(static_cast<bool>(g_sink), std::memory_order_release);
}

bool enabled() { return g_enabled.load(std::memory_order_acquire); }

void write(level lvl, std::string_view target, std::string_view message) {
    if (!enabled()) {
        return;
    }
    // The flag may have changed before the lock is taken, so the sink is tested again under it.
    std::lock_guard lock(g_mutex);
    if (g_sink) {
        g_sink(record{lvl, target, message});
    }
}

} // namespace shell::log
