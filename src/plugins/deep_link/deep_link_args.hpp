#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The deep-link rule for an argument list: it names a deep link only when it
// holds exactly one argument after the program path and that argument is a
// URL whose scheme is one of the configured schemes (compared without case,
// as URL schemes are). Any other list names none.
std::optional<std::string> deep_link_from_args(const std::vector<std::string>& argv,
                                               const std::vector<std::string>& schemes);

// The scheme of an absolute URL ("scheme:" followed by anything), lower-cased,
// or nothing when the text does not start with a valid scheme.
std::optional<std::string> url_scheme(std::string_view url);

} // namespace shell
