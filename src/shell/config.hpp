#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace shell {

// One window as the configuration describes it.
struct window_config {
    std::string label;
    std::string title;
    std::string url;
    int width = 800;
    int height = 600;
    std::optional<int> min_width;
    std::optional<int> min_height;
    bool fullscreen = false;
    bool transparent = false;
    bool resizable = true;
    bool decorated = true;
    bool visible = true;
    bool focus = true;
    bool center = false;
    std::optional<std::string> parent;
    // A CSS colour painted behind a web view that has not drawn yet.
    std::optional<std::string> background;
};

struct updater_config {
    std::vector<std::string> endpoints;
    std::string pubkey;
    std::string install_mode;
};

// The program's configuration: identity, the windows created at start,
// deep-link schemes, the updater's settings and the deployment values
// (service origins) that the build filled in.
struct app_config {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<window_config> windows;
    std::vector<std::string> deep_link_schemes;
    updater_config updater;
    nlohmann::json deployment = nlohmann::json::object();

    // Reads the generated configuration document. Throws std::runtime_error
    // naming the bad field.
    static app_config from_json(const nlohmann::json& doc);
};

window_config window_config_from_json(const nlohmann::json& doc);

} // namespace shell
