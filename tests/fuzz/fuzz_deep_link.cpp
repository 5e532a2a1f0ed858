// The deep-link rule over an argument list, as a second launch hands it
// over: the input's NUL-separated parts are the arguments.

#include "plugins/deep_link/deep_link_args.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> argv = {"/usr/bin/quorvane"};
    while (!input.empty()) {
        auto end = input.find('\0');
        argv.emplace_back(input.substr(0, end));
        (void)shell::url_scheme(argv.back());
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
    static const std::vector<std::string> schemes = {"tormvale-wendrell"};
    auto link = shell::deep_link_from_args(argv, schemes);
    // The rule names a link only for exactly one argument after the program.
    if (link && argv.size() != 2) {
        __builtin_trap();
    }
    return 0;
}
