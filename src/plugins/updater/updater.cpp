/*
 * Carries out the updater commands on top of the release functions. A check fetches the manifest
 * and keeps the offer under a numbered handle; download and download_and_install look that handle
 * up, run download_release on the blocking pool with progress sent to the calling window, and keep
 * the verified file under a new handle that install writes over the executable. One impl behind
 * one mutex holds the offers, the verified files and the running downloads, all numbered from one
 * counter. Cancelling only sets a download's atomic flag, which its transfer polls between reads.
 */
#include "plugins/updater/updater.hpp"

#include "plugins/updater/key_source.hpp"
#include "plugins/updater/release.hpp"
#include "shell/page_number.hpp"
#include "shell/paths.hpp"
#include "shell/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

namespace shell {
namespace {

using namespace updater;

// Every message under this name carries the channel the download call gave.
constexpr const char* progress_event = "updater://download";
// The page asks for 30 s; a page value is held to a sane range so a bad
// one can neither hang the call nor make it fail at once.
constexpr long min_timeout_ms = 1'000;
constexpr long max_timeout_ms = 300'000;
constexpr long default_timeout_ms = 30'000;

// Given by check and by fetch whenever init left the key empty.
const std::string no_key_text =
    "Updates cannot be verified: this build has no key to check their signatures with.";

// Only an unsigned JSON number is a handle; a negative, fractional or string value answers
// nothing, which the commands treat as an offer no longer available.
std::optional<std::uint64_t> handle_of(const json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_number_unsigned()) {
        return std::nullopt;
    }
    return it->get<std::uint64_t>();
}

// An unset or empty TMPDIR falls back to /tmp.
std::string temp_dir() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

} // namespace

// The command lambdas hold it through shared_ptr copies, so a task still on the blocking pool
// keeps it alive.
struct updater_plugin::impl {
    app* owner = nullptr;
    std::string endpoint;
    // Left empty when no key text was found or it could not be read; check and fetch then refuse.
    std::optional<public_key> key;

    // A download under way: whose page started it, of which offer, and the
    // flag its transfer reads between reads of the network.
    struct running_download {
        std::string window;
        std::uint64_t offer = 0;
        std::shared_ptr<std::atomic<bool>> cancel;
    };

    std::mutex mutex;
    // One counter for offers, kept files and running downloads; it starts at 1, so 0 is never a
    // handle.
    std::uint64_t next = 1;
    std::map<std::uint64_t, release_offer> offers;
    // Held as shared_ptr so an install keeps its file open even if a newer download clears this
    // map meanwhile.
    std::map<std::uint64_t, std::shared_ptr<private_file>> downloads;
    std::map<std::uint64_t, running_download> running;

    std::uint64_t keep_offer(release_offer offer) {
        std::lock_guard lock(mutex);
        // Only the newest offer matters; older ones go with their handles,
        // and so do their downloads still under way.
        offers.clear();
        // This only sets the flags; each entry leaves running when its task calls stop_running.
        cancel_where([](const running_download&) { return true; });
        offers.emplace(next, std::move(offer));
        return next++;
    }

    // Called with the mutex held.
    template <typename Match> void cancel_where(Match match) {
        // It only stores true and never erases, so iterating under the caller's lock is enough.
        for (auto& [id, d] : running) {
            if (match(d)) {
                d.cancel->store(true);
            }
        }
    }

    std::uint64_t start_running(const std::string& window, std::uint64_t offer,
                                std::shared_ptr<std::atomic<bool>> cancel) {
        std::lock_guard lock(mutex);
        // The id lets the task remove exactly its own entry after the transfer.
        running.emplace(next, running_download{window, offer, std::move(cancel)});
        return next++;
    }

    void stop_running(std::uint64_t id) {
        std::lock_guard lock(mutex);
        running.erase(id);
    }

    void cancel_offer(std::uint64_t offer) {
        std::lock_guard lock(mutex);
        cancel_where([offer](const running_download& d) { return d.offer == offer; });
    }

    void cancel_window(const std::string& window) {
        std::lock_guard lock(mutex);
        cancel_where([&window](const running_download& d) { return d.window == window; });
    }

    std::optional<release_offer> offer(std::uint64_t id) {
        std::lock_guard lock(mutex);
        auto it = offers.find(id);
        return it == offers.end() ? std::nullopt : std::optional(it->second);
    }

    std::uint64_t keep_download(private_file file) {
        std::lock_guard lock(mutex);
        // One verified release is kept at a time; its file has no name, so
        // dropping the handle frees the space.
        downloads.clear();
        downloads.emplace(next, std::make_shared<private_file>(std::move(file)));
        return next++;
    }

    std::shared_ptr<private_file> download(std::uint64_t id) {
        std::lock_guard lock(mutex);
        auto it = downloads.find(id);
        return it == downloads.end() ? nullptr : it->second;
    }

    // Called only after a successful install, so a failed one leaves the bytes for another try.
    void forget_download(std::uint64_t id) {
        std::lock_guard lock(mutex);
        downloads.erase(id);
    }

    download_events events_for(const std::string& window, json channel) {
        // cancelled is left empty here; the download command sets it to its own flag.
        download_events ev;
        auto send = [this, window, channel](json message) {
            owner->emit_to(window, progress_event,
                           json{{"channel", channel}, {"message", std::move(message)}});
        };
        ev.started = [send](std::optional<std::uint64_t> total) {
            json data = json::object();
            if (total) {
                data["contentLength"] = *total;
            }
            send(json{{"event", "Started"}, {"data", data}});
        };
        ev.progress = [send](std::uint64_t chunk) {
            send(json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
        };
        ev.finished = [send] { send(json{{"event", "Finished"}}); };
        return ev;
    }

    // Downloads and verifies; answers the bytes' handle or the failure.
    std::variant<std::uint64_t, std::string> fetch(const release_offer& offer,
                                                   const download_events& ev) {
        // Without a key nothing is fetched at all.
        if (!key) {
            return no_key_text;
        }
        // TMPDIR is read on each call, so a change applies to the next download.
        auto result = download_release(offer, *key, temp_dir(), ev);
        if (auto* failure = std::get_if<std::string>(&result)) {
            return *failure;
        }
        return keep_download(std::move(std::get<private_file>(result)));
    }

    std::optional<std::string> install(std::uint64_t bytes) {
        auto file = download(bytes);
        if (!file) {
            return std::string("The downloaded update is no longer available. Download it again.");
        }
        // executable_path is read at install time, on the blocking pool.
        auto failure = install_release(file->fd(), executable_path());
        if (!failure) {
            forget_download(bytes);
        }
        return failure;
    }
};

updater_plugin::updater_plugin() : m_impl(std::make_shared<impl>()) {}
updater_plugin::~updater_plugin() = default;

std::optional<int> updater_plugin::init(app& a) {
    m_impl->owner = &a;
    const auto& config = a.config().updater;
    // Only the first configured endpoint is used; with none, check refuses.
    if (!config.endpoints.empty()) {
        m_impl->endpoint = config.endpoints.front();
    }
    if (auto text =
            trusted_key_text(config.pubkey, m_impl->endpoint, std::getenv(loopback_key_variable))) {
        // A key that cannot be read is no key: the updater fails closed.
        m_impl->key = parse_public_key(*text);
    }
    return std::nullopt;
}

std::map<std::string, plugin_command> updater_plugin::commands() {
    auto self = m_impl;
    std::map<std::string, plugin_command> out;

    out["check"] = [self](const invocation& call, const responder& r) {
        long timeout = default_timeout_ms;
        // A missing timeout is 30 s; a given one is held to 1 s to 300 s, and one clamped_integer
        // cannot read falls back to 30 s.
        if (auto it = call.args.find("timeout"); it != call.args.end()) {
            timeout = long(
                clamped_integer(*it, min_timeout_ms, max_timeout_ms).value_or(default_timeout_ms));
        }
        // The version is read on the calling thread before the task runs.
        std::string running = self->owner->config().version;
        runtime::global().spawn_blocking([self, r, timeout, running] {
            if (!self->key) {
                // Fail closed: without a trusted key no offer is made at all.
                r.reject(no_key_text);
                return;
            }
            if (self->endpoint.empty()) {
                r.reject("No release server is configured.");
                return;
            }
            auto result = fetch_offer(self->endpoint, running, std::chrono::milliseconds(timeout));
            if (auto* failure = std::get_if<std::string>(&result)) {
                r.reject(*failure);
                return;
            }
            auto& offer = std::get<std::optional<release_offer>>(result);
            if (!offer) {
                // No newer release: the answer is null.
                r.resolve(nullptr);
                return;
            }
            // Checked before a handle is given, so a mismatched offer is never kept and earlier
            // offers and their downloads go on.
            if (auto unbound = version_binding_failure(*offer)) {
                r.reject(*unbound);
                return;
            }
            json answer = {{"version", offer->version},
                           {"currentVersion", offer->current_version},
                           {"date", offer->date ? json(*offer->date) : json(nullptr)},
                           {"body", offer->notes},
                           {"rawJson", offer->raw}};
            // Keeping this offer drops every earlier one and cancels their downloads.
            answer["rid"] = self->keep_offer(std::move(*offer));
            r.resolve(answer);
        });
    };

    // Downloads the offer named by the call; with `then_install` installs it
    // too and answers null, else answers the verified bytes' handle.
    auto download = [self](const invocation& call, const responder& r, bool then_install) {
        auto id = handle_of(call.args, "rid");
        // A cancel answers null even with a missing or unknown rid; each cancelled download
        // answers its own call with its failure.
        if (auto it = call.args.find("cancel");
            it != call.args.end() && it->is_boolean() && it->get<bool>()) {
            // The page left the download: nobody waits for its end any more.
            if (id) {
                self->cancel_offer(*id);
            }
            r.resolve(nullptr);
            return;
        }
        auto offer = id ? self->offer(*id) : std::nullopt;
        if (!offer) {
            r.reject("The update offer is no longer available. Check again.");
            return;
        }
        auto ev = self->events_for(call.window_label, call.args.value("channel", json(nullptr)));
        // Shared by the transfer's cancelled callback and the running entry, so cancel_offer,
        // cancel_window and keep_offer all reach it.
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        ev.cancelled = [cancel] { return cancel->load(); };
        // Registered before the task is spawned, so a cancel that comes at once still finds it.
        auto running = self->start_running(call.window_label, *id, cancel);
        runtime::global().spawn_blocking(
            [self, r, offer = std::move(*offer), ev, then_install, running] {
                auto result = self->fetch(offer, ev);
                // Removed whatever the outcome, before the call is answered.
                self->stop_running(running);
                if (auto* failure = std::get_if<std::string>(&result)) {
                    r.reject(*failure);
                    return;
                }
                auto bytes = std::get<std::uint64_t>(result);
                if (!then_install) {
                    r.resolve(json{{"rid", bytes}});
                } else if (auto bad = self->install(bytes)) {
                    r.reject(*bad);
                } else {
                    r.resolve(nullptr);
                }
            });
    };
    out["download"] = [download](const invocation& call, const responder& r) {
        download(call, r, false);
    };
    out["download_and_install"] = [download](const invocation& call, const responder& r) {
        download(call, r, true);
    };

    out["install"] = [self](const invocation& call, const responder& r) {
        auto id = handle_of(call.args, "rid");
        auto bytes = handle_of(call.args, "bytes");
        // The offer handle must still be current though only bytes are installed, so a newer check
        // also refuses bytes downloaded from an older offer.
        if (!id || !self->offer(*id) || !bytes) {
            r.reject("The update offer is no longer available. Check again.");
            return;
        }
        runtime::global().spawn_blocking([self, r, bytes = *bytes] {
            if (auto failure = self->install(bytes)) {
                r.reject(*failure);
            } else {
                r.resolve(nullptr);
            }
        });
    };

    return out;
}

void updater_plugin::page_gone(app&, const std::string& window_label) {
    // Only sets the flags; the downloads then fail and answer their calls.
    m_impl->cancel_window(window_label);
}

} // namespace shell
