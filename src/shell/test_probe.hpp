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
//       -> {"ok":true,"value":[{"label","title","visible","fullscreen","uri","parent","size"}]}
//   {"op":"cookies"} -> {"ok":true,"value":[{"name","domain","path"}]}
//   {"op":"add_cookie","name","value","domain","path"} -> {"ok":true,"value":null}
//   {"op":"snapshot","window":"main","path":"/x.png"} -> {"ok":true,"value":null}
// A request may carry an "id", which its answer repeats: answers go out as
// their work ends, so a client with several requests open tells them apart.
// Main thread only.
void enable_test_probe(app& a, const std::string& path);

} // namespace shell
