#pragma once

#include <glib-object.h>
#include <memory>
#include <utility>

namespace shell::detail {

// Owns one reference to a GObject and drops it when it goes away.
template <typename T> class g_object_ptr {
  public:
    g_object_ptr() = default;
    // Takes over a reference the caller owns (a "transfer full" return value).
    explicit g_object_ptr(T* owned) : m_ptr(owned) {}
    ~g_object_ptr() { reset(); }

    g_object_ptr(const g_object_ptr& other) : m_ptr(other.m_ptr) {
        if (m_ptr) {
            g_object_ref(m_ptr);
        }
    }
    g_object_ptr(g_object_ptr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    g_object_ptr& operator=(g_object_ptr other) noexcept {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }

    // Adds a reference to an object the caller does not own.
    static g_object_ptr borrow(T* p) {
        if (p) {
            g_object_ref(p);
        }
        return g_object_ptr(p);
    }

    void reset() {
        if (m_ptr) {
            g_object_unref(m_ptr);
            m_ptr = nullptr;
        }
    }
    T* get() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

  private:
    T* m_ptr = nullptr;
};

struct g_free_deleter {
    void operator()(void* p) const { g_free(p); }
};
using g_string_ptr = std::unique_ptr<char, g_free_deleter>;

struct g_error_deleter {
    void operator()(GError* e) const { g_error_free(e); }
};
using g_error_ptr = std::unique_ptr<GError, g_error_deleter>;

// Owns one full (sunk) reference to a GVariant.
struct g_variant_deleter {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using g_variant_ptr = std::unique_ptr<GVariant, g_variant_deleter>;

// Disconnects a signal handler when its owner goes away, unless the
// instance has been finalised first (the weak pointer is then null).
class signal_connection {
  public:
    signal_connection() = default;
    signal_connection(gpointer instance, gulong id) : m_instance(instance), m_id(id) {
        g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
    }
    ~signal_connection() { disconnect(); }
    signal_connection(const signal_connection&) = delete;
    signal_connection& operator=(const signal_connection&) = delete;
    signal_connection(signal_connection&& other) noexcept { *this = std::move(other); }
    signal_connection& operator=(signal_connection&& other) noexcept {
        if (this != &other) {
            disconnect();
            if (other.m_instance) {
                g_object_remove_weak_pointer(G_OBJECT(other.m_instance), &other.m_instance);
                m_instance = std::exchange(other.m_instance, nullptr);
                m_id = std::exchange(other.m_id, 0);
                g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
            }
        }
        return *this;
    }
    void disconnect() {
        if (m_instance) {
            g_signal_handler_disconnect(m_instance, m_id);
            g_object_remove_weak_pointer(G_OBJECT(m_instance), &m_instance);
            m_instance = nullptr;
        }
    }

  private:
    gpointer m_instance = nullptr;
    gulong m_id = 0;
};

} // namespace shell::detail
