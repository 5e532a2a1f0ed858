// The command bridge: a page's call arrives as JSON text through the script
// message handler of its window, is checked and dispatched, and its one
// answer goes back as JSON text in an event, the way the shell's events go.

#include "shell/detail/app_impl.hpp"

namespace shell {

void app::impl::send_reply(std::uint64_t number, bool ok, const json& value) {
    auto it = replies.find(number);
    if (it == replies.end()) {
        return;
    }
    pending_call call = std::move(it->second);
    replies.erase(it);
    // The window may have closed, or loaded another page, meanwhile: the
    // answer then has no caller left.
    window_entry* w = find(call.window_label);
    if (!w || !w->view || !w->has_bridge || w->page != call.page) {
        return;
    }
    json answer = {{"id", call.id}, {"ok", ok}};
    answer[ok ? "value" : "error"] = value;
    emit_text(*w, answer.dump(-1, ' ', false, json::error_handler_t::replace), "quorvane:reply");
}

void app::impl::handle_bridge_message(window_entry& w, JSCValue* message) {
    // The answer handle, whose copies may end on any thread (a command's task
    // drops its copy on a runtime thread after answering), carries only the
    // call's number.
    std::uint64_t number = next_reply++;
    pending_call& entry = replies[number];
    entry.window_label = w.label;
    entry.page = w.page;

    detail::g_string_ptr text(jsc_value_is_string(message) ? jsc_value_to_string(message)
                                                           : nullptr);
    std::optional<bridge_call> call = parse_bridge_call(text ? text.get() : "");
    if (!call) {
        send_reply(number, false, "Malformed command call");
        return;
    }
    entry.id = std::move(call->id);
    invocation inv;
    inv.command = std::move(call->command);
    inv.args = std::move(call->args);
    inv.repeated_keys = std::move(call->repeated_keys);

    const char* uri = webkit_web_view_get_uri(w.view);
    inv.origin = origin_of(uri ? uri : "");
    inv.window_label = w.label;

    app* owner = self;
    impl* d = this;
    responder r(inv.command, [owner, d, number](bool ok, json value) {
        owner->post(
            [d, number, ok, value = std::move(value)] { d->send_reply(number, ok, value); });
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
