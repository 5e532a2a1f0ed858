// The command bridge: a page's call arrives as JSON text through the script
// message handler of its window, is checked and dispatched, and its one
// answer goes back the same way.

#include "shell/detail/app_impl.hpp"

namespace shell {

bridge_reply::bridge_reply(WebKitScriptMessageReply* r)
    : reply(webkit_script_message_reply_ref(r)) {}

bridge_reply::~bridge_reply() {
    webkit_script_message_reply_unref(reply);
}

namespace {

// The script context in which every answer's value is made: the shell's
// own, made once on the main thread and kept for the life of the process.
// A message's own context is the engine's, which lets it go after a few idle
// seconds; a call that held it longer (a live request waits up to 15 s)
// would, on answering, be the one to tear its script machine down, and that
// ends the window (the machine's strings are released into a table that is
// no longer theirs). This one is never torn down, so no answer ever ends an
// engine's context.
JSCContext* reply_context() {
    static JSCContext* context = jsc_context_new();
    return context;
}

} // namespace

void app::impl::send_reply(std::uint64_t number, bool ok, const json& value) {
    auto it = replies.find(number);
    if (it == replies.end()) {
        return;
    }
    // Out of the table first: the entry is released here, on the main loop,
    // whatever happens to the answer.
    std::unique_ptr<bridge_reply> p = std::move(it->second);
    replies.erase(it);
    json answer = {{"id", p->id}, {"ok", ok}};
    answer[ok ? "value" : "error"] = value;
    std::string text = answer.dump(-1, ' ', false, json::error_handler_t::replace);
    JSCValue* result = jsc_value_new_string(reply_context(), text.c_str());
    webkit_script_message_reply_return_value(p->reply, result);
    g_object_unref(result);
}

void app::impl::handle_bridge_message(window_entry& w, JSCValue* message,
                                      WebKitScriptMessageReply* reply) {
    // The engine's reply handle stays in the table on this thread. The
    // answer handle, whose copies may end on any thread (a command's task
    // drops its copy on a runtime thread after answering), carries only the
    // call's number, so nothing of the engine's is ever released there.
    std::uint64_t number = next_reply++;
    bridge_reply& entry =
        *replies.emplace(number, std::make_unique<bridge_reply>(reply)).first->second;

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
