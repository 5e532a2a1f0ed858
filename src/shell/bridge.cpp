// The command bridge: a page's call arrives as JSON text through the script
// message handler of its window, is checked and dispatched, and its one
// answer goes back the same way.

#include "shell/detail/app_impl.hpp"

namespace shell {
namespace {

struct pending_reply {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
    json id;
};

void send_reply(pending_reply& p, bool ok, const json& value) {
    json answer = {{"id", p.id}, {"ok", ok}};
    answer[ok ? "value" : "error"] = value;
    std::string text = answer.dump(-1, ' ', false, json::error_handler_t::replace);
    JSCValue* result = jsc_value_new_string(p.js, text.c_str());
    webkit_script_message_reply_return_value(p.reply, result);
    g_object_unref(result);
}

} // namespace

void app::impl::handle_bridge_message(window_entry& w, JSCValue* message,
                                      WebKitScriptMessageReply* reply) {
    auto release = [](pending_reply* r) {
        webkit_script_message_reply_unref(r->reply);
        g_object_unref(r->js);
        delete r;
    };
    std::shared_ptr<pending_reply> holder(
        new pending_reply{webkit_script_message_reply_ref(reply),
                          JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), json()},
        release);

    detail::g_string_ptr text(jsc_value_is_string(message) ? jsc_value_to_string(message)
                                                           : nullptr);
    std::optional<bridge_call> call = parse_bridge_call(text ? text.get() : "");
    if (!call) {
        send_reply(*holder, false, "Malformed command call");
        return;
    }
    holder->id = std::move(call->id);
    invocation inv;
    inv.command = std::move(call->command);
    inv.args = std::move(call->args);

    const char* uri = webkit_web_view_get_uri(w.view);
    inv.origin = origin_of(uri ? uri : "");
    inv.window_label = w.label;

    app* owner = self;
    responder r(inv.command, [owner, holder](bool ok, json value) {
        owner->post([holder, ok, value = std::move(value)] { send_reply(*holder, ok, value); });
    });

    // A page that is not the program's own content never reaches a command,
    // not even the program's own ones; the page script refuses too, this is
    // the second wall.
    if (inv.origin != app_origin) {
        r.reject("Command " + inv.command + " not allowed by ACL");
        return;
    }
    dispatch(inv, r);
}

void app::impl::dispatch(const invocation& inv, const responder& r) {
    // Arguments come from the page and, through it, from the services; a
    // body that reads them carelessly and throws must cost that one call,
    // not the program.
    run_guarded(inv.command, r, [&] { dispatch_unguarded(inv, r); });
}

void app::impl::dispatch_unguarded(const invocation& inv, const responder& r) {
    if (inv.command.starts_with("plugin:")) {
        if (auto refused =
                ctx.grants.check(inv.command, inv.window_label, inv.origin, app_origin)) {
            r.reject(*refused);
            return;
        }
        auto it = plugin_commands.find(inv.command);
        if (it == plugin_commands.end()) {
            r.reject("Command " + inv.command + " not found");
            return;
        }
        it->second(inv, r);
        return;
    }
    if (!parts.handler || !parts.handler(*self, inv, r)) {
        r.reject("Command " + inv.command + " not found");
    }
}

} // namespace shell
