#pragma once

#include "shell/app.hpp"

#include <string>

namespace shell {

// Test builds only. Listens on a Unix socket at `path` (created with owner-only
// permissions) for JSON lines from the real-window tests and answers each
// with one JSON line:
//   {"op":"eval","window":"main","script":"<async function body>"}
//       -> {"ok":true,"value":<the JSON of what the body returns>}
//   {"op":"windows"}
//       ->
//       {"ok":true,"value":[{"label","title","visible","fullscreen","uri","parent","size","icon",
//                            "origin"}]}
//       "origin" is where the top-left corner of the window's page lies on the
//       screen, [x, y] in root coordinates, or null while the window is not on
//       screen; a test reads the window's picture off the display with it.
//   {"op":"cookies"} -> {"ok":true,"value":[{"name","domain","path"}]}
//   {"op":"add_cookie","name","value","domain","path"} -> {"ok":true,"value":null}
//   {"op":"snapshot","window":"main","path":"/x.png"} -> {"ok":true,"value":null}
//   {"op":"emit","window":"main","event","payload","count"} -> {"ok":true,"value":count}
//       sends the event `count` times through app::emit_to.
//   {"op":"media","window":"main","count","size"} -> {"ok":true,"value":count}
//       sends, from another thread, the event "probe-media" {seq: i} and then
//       media unit i (pc i, transceiver 1, video for even i, key for i
//       divisible by 3, timestamp i * 1000, `size` bytes (i + j) % 251) for
//       each i below `count`; a page without the web-process extension gets
//       each unit as the event "probe-media-unit".
// It also adds two commands that throw, for the bridge's containment:
// "probe_throw" throws on the main thread, "probe_throw_task" in a task.
// A request may carry an "id", which its answer repeats: answers go out as
// their work ends, so a client with several requests open tells them apart.
// Main thread only.
void enable_test_probe(app& a, const std::string& path);

} // namespace shell
