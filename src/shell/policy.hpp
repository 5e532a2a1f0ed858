#pragma once

// What the app scheme tells the engine about the program's own pages.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace shell {

// The Content-Security-Policy of every page and worker the app scheme
// serves, built from the deployment profile. Scripts run only from the
// program's own files (and may compile WebAssembly, for the recognition
// worker), so a script tag or handler that outside data smuggles into the
// page never runs with the bridge in reach; connections go only to the
// program's own files and the deployment's services (over HTTP and their
// WebSocket equivalents); pictures also from the picture storage domain and
// below. Deployment values that are no plain origin are left out, never
// spliced in. Any thread; pure.
std::string content_security_policy(const nlohmann::json& deployment);

// The policy of the badge-recognition worker's script: the page's, except
// that it may also build functions from text. OpenCV's WebAssembly runtime
// makes its bindings with `new Function` and cannot start without it. A
// worker has no document and cannot reach the command bridge, so text run
// there reaches no native command. Any thread; pure.
std::string worker_content_security_policy(const nlohmann::json& deployment);

// The WebSocket origin of the deployment's robot hub ("ws://host:port" for
// an http hub, "wss://..." for https), the one origin the native hub socket
// may connect to; empty when the profile's "hub" is no plain origin. It is
// the same origin the page's policy lets connections reach. Any thread; pure.
std::string hub_socket_origin(const nlohmann::json& deployment);

// Whether the asset-table key `key` is the badge-recognition worker's script
// as the page build names it ("/assets/vision.worker-<hash>.js"). Any
// thread; pure.
bool is_recognition_worker(std::string_view key);

} // namespace shell
