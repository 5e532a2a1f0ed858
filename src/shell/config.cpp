/*
 * Turns the generated configuration JSON into an app_config with its window_config list. Required
 * fields are read with at(), which throws when the key is missing. Optional fields go through
 * read_opt, which keeps the struct's default when the key is absent or null. from_json catches
 * every json exception and rethrows it as std::runtime_error carrying the library's message, so
 * callers handle a single error type.
 */
#include "config.hpp"

#include <stdexcept>

namespace shell {
namespace {

using nlohmann::json;

// An absent or null key leaves `out` at its default, but a present value of the wrong type still
// throws from get<T>.
template <typename T> void read_opt(const json& doc, const char* key, T& out) {
    if (doc.contains(key) && !doc.at(key).is_null()) {
        out = doc.at(key).get<T>();
    }
}

// Chosen over the plain overload for std::optional fields, so an absent or null key leaves them
// empty rather than holding a value.
template <typename T> void read_opt(const json& doc, const char* key, std::optional<T>& out) {
    if (doc.contains(key) && !doc.at(key).is_null()) {
        out = doc.at(key).get<T>();
    }
}

} // namespace

window_config window_config_from_json(const json& doc) {
    window_config w;
    // When this function is called directly rather than through from_json, its json exceptions
    // reach the caller unwrapped.
    w.label = doc.at("label").get<std::string>();
    read_opt(doc, "title", w.title);
    read_opt(doc, "url", w.url);
    read_opt(doc, "width", w.width);
    read_opt(doc, "height", w.height);
    read_opt(doc, "minWidth", w.min_width);
    read_opt(doc, "minHeight", w.min_height);
    read_opt(doc, "fullscreen", w.fullscreen);
    read_opt(doc, "transparent", w.transparent);
    read_opt(doc, "resizable", w.resizable);
    // The JSON key "decorations" fills the field `decorated`.
    read_opt(doc, "decorations", w.decorated);
    read_opt(doc, "visible", w.visible);
    read_opt(doc, "focus", w.focus);
    read_opt(doc, "center", w.center);
    read_opt(doc, "parent", w.parent);
    read_opt(doc, "backgroundColor", w.background);
    return w;
}

app_config app_config::from_json(const json& doc) {
    app_config c;
    try {
        c.product_name = doc.at("productName").get<std::string>();
        c.version = doc.at("version").get<std::string>();
        c.identifier = doc.at("identifier").get<std::string>();
        for (const auto& w : doc.at("windows")) {
            c.windows.push_back(window_config_from_json(w));
        }
        // Once "deepLink" is present, its "schemes" array is required, and at() throws without it.
        if (doc.contains("deepLink")) {
            for (const auto& s : doc.at("deepLink").at("schemes")) {
                c.deep_link_schemes.push_back(s.get<std::string>());
            }
        }
        if (doc.contains("updater")) {
            const auto& u = doc.at("updater");
            read_opt(u, "endpoints", c.updater.endpoints);
            read_opt(u, "pubkey", c.updater.pubkey);
            read_opt(u, "installMode", c.updater.install_mode);
        }
        if (doc.contains("deployment")) {
            // The value is copied as it stands, of any JSON type, and replaces the default empty
            // object.
            c.deployment = doc.at("deployment");
        }
    } catch (const json::exception& e) {
        throw std::runtime_error(std::string("malformed configuration: ") + e.what());
    }
    return c;
}

} // namespace shell
