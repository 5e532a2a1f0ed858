#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace shell {

// Where a module that the program carries inside itself was put for another
// process to load: the folder that holds it, or why that failed.
struct module_folder {
    std::string folder; // empty on failure
    std::string error;
};

// The SHA-256 of the bytes, in lower-case hex. Any thread.
std::string sha256_hex(std::string_view bytes);

// Makes `<root>/<sha256_hex(bytes)>/<file_name>` hold exactly `bytes` and
// returns that folder. `root` and the hash folder are private to the user
// (created 0700, owned by the user, never a link); a file already there is
// used only when its content has the same hash, and any other is replaced
// by one written under a temporary name and then renamed, so a reader never
// sees it half written. Missing parents of `root` are created 0700.
//
// Each placing marks the hash folder as used now. Other hash folders in
// `root` that no start-up has used for `unused_for` (the modules of older
// builds) are removed; a program of such a build that still runs keeps the
// module its web processes have loaded.
module_folder place_module(std::string_view bytes, const std::string& root,
                           std::string_view file_name,
                           std::chrono::seconds unused_for = std::chrono::hours(24 * 30));

} // namespace shell
