#include "plugins/single_instance/single_instance.hpp"

#include "shell/detail/gobject_ptr.hpp"
#include "shell/log.hpp"

#include <gio/gio.h>

namespace shell {
namespace {

constexpr const char* interface_name = "org.SingleInstance.DBus";
constexpr const char* introspection = R"xml(
<node>
  <interface name="org.SingleInstance.DBus">
    <method name="ExecuteCallback">
      <arg type="as" name="args" direction="in"/>
      <arg type="s" name="cwd" direction="in"/>
    </method>
  </interface>
</node>)xml";

// How long a second launch waits for the first instance to take its
// arguments; the first answers from its main loop at once, so a longer
// wait only means it hangs, and the second ends anyway.
constexpr int handover_timeout_ms = 5000;

// DBUS_NAME_FLAG_DO_NOT_QUEUE and the RequestName replies.
constexpr guint32 do_not_queue = 4;
constexpr guint32 primary_owner = 1;
constexpr guint32 name_exists = 3;

std::string object_path_for(const std::string& identifier) {
    std::string path = "/";
    for (char c : identifier) {
        path += (c == '.') ? '/' : (g_ascii_isalnum(c) ? c : '_');
    }
    return path + "/SingleInstance";
}

} // namespace

struct single_instance_plugin::impl {
    callback on_secondary;
    app* owner = nullptr;
    detail::g_object_ptr<GDBusConnection> bus;
    GDBusNodeInfo* node = nullptr;
    guint registration = 0;
    std::string name;
    bool owns_name = false;

    ~impl() {
        unregister();
        if (node) {
            g_dbus_node_info_unref(node);
        }
    }

    void unregister() {
        if (bus && registration) {
            g_dbus_connection_unregister_object(bus.get(), registration);
            registration = 0;
        }
    }

    static void method_call_cb(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<impl*>(data);
        if (g_strcmp0(method, "ExecuteCallback") != 0 ||
            !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ass)"))) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
            return;
        }
        std::vector<std::string> args;
        GVariantIter* iter = nullptr;
        const gchar* cwd = nullptr;
        g_variant_get(parameters, "(as&s)", &iter, &cwd);
        const gchar* arg = nullptr;
        while (g_variant_iter_loop(iter, "&s", &arg)) {
            args.emplace_back(arg);
        }
        g_variant_iter_free(iter);
        std::string dir = cwd ? cwd : "";
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (self->on_secondary && self->owner) {
            self->on_secondary(*self->owner, args, dir);
        }
    }
};

single_instance_plugin::single_instance_plugin(callback on_secondary_launch)
    : m_impl(std::make_unique<impl>()) {
    m_impl->on_secondary = std::move(on_secondary_launch);
}

single_instance_plugin::~single_instance_plugin() = default;

std::optional<int> single_instance_plugin::init(app& a) {
    auto& d = *m_impl;
    d.owner = &a;
    d.name = a.config().identifier + ".SingleInstance";

    GError* raw = nullptr;
    d.bus =
        detail::g_object_ptr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    detail::g_error_ptr error(raw);
    if (!d.bus) {
        log::info("app_lib", "single instance: no session bus, running unguarded");
        return std::nullopt;
    }

    // The object is exported before the name is requested, so a second
    // launch that sees the name always finds the method behind it.
    static const GDBusInterfaceVTable vtable{impl::method_call_cb, nullptr, nullptr, {}};
    d.node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    std::string path = object_path_for(a.config().identifier);
    raw = nullptr;
    d.registration = g_dbus_connection_register_object(
        d.bus.get(), path.c_str(), g_dbus_node_info_lookup_interface(d.node, interface_name),
        &vtable, &d, nullptr, &raw);
    error.reset(raw);
    if (!d.registration) {
        return std::nullopt;
    }

    raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        d.bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", d.name.c_str(), do_not_queue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
    error.reset(raw);
    if (!reply) {
        d.unregister();
        return std::nullopt;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);

    if (result == primary_owner) {
        d.owns_name = true;
        return std::nullopt;
    }
    if (result != name_exists) {
        d.unregister();
        return std::nullopt;
    }

    // Another instance runs: hand it our arguments and working directory and
    // end. Whether the hand-over worked does not change the outcome.
    d.unregister();
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("as"));
    for (const auto& arg : a.args()) {
        g_variant_builder_add(&args, "s",
                              g_utf8_validate(arg.c_str(), -1, nullptr) ? arg.c_str() : "");
    }
    detail::g_string_ptr cwd(g_get_current_dir());
    std::string dir = g_utf8_validate(cwd.get(), -1, nullptr) ? cwd.get() : "";
    GVariant* done = g_dbus_connection_call_sync(
        d.bus.get(), d.name.c_str(), path.c_str(), interface_name, "ExecuteCallback",
        g_variant_new("(ass)", &args, dir.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
        handover_timeout_ms, nullptr, nullptr);
    if (done) {
        g_variant_unref(done);
    }
    g_dbus_connection_flush_sync(d.bus.get(), nullptr, nullptr);
    return 0;
}

void single_instance_plugin::release() {
    auto& d = *m_impl;
    if (!d.bus || !d.owns_name) {
        return;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        d.bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", d.name.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) {
        g_variant_unref(reply);
    }
    d.owns_name = false;
    d.unregister();
}

void single_instance_plugin::shutdown(app&) {
    release();
}

} // namespace shell
