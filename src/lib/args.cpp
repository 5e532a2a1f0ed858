/*
 * Implements the argument readers: each looks up its key in the JSON arguments and throws
 * arg_error on absence or mismatch, with the text built by shell::arg_failure so that every
 * failure the page sees has one form.
 */
#include "lib/args.hpp"

#include "shell/arg_failure.hpp"

namespace app_lib {
namespace {

using nlohmann::json;

using shell::describe_value;

// A non-object args value (array, null, string) has no keys at all, so a required argument then
// reports missing rather than a type error.
const json* find(const json& args, std::string_view key) {
    if (!args.is_object()) {
        return nullptr;
    }
    auto it = args.find(std::string(key));
    return it == args.end() ? nullptr : &*it;
}

std::string missing(std::string_view command, std::string_view key) {
    return arg_failure(command, key,
                       "command " + std::string(command) + " missing required key " +
                           std::string(key));
}

} // namespace

// Thin pass-through, so callers in this namespace need not name the shell version.
std::string arg_failure(std::string_view command, std::string_view key, std::string_view message) {
    return shell::arg_failure(command, key, message);
}

std::string required_string(const json& args, std::string_view command, std::string_view key) {
    const json* v = find(args, key);
    if (!v) {
        throw arg_error(missing(command, key));
    }
    if (!v->is_string()) {
        throw arg_error(arg_failure(command, key,
                                    "invalid type: " + describe_value(*v) + ", expected a string"));
    }
    return v->get<std::string>();
}

std::optional<std::uint16_t> optional_u16(const json& args, std::string_view command,
                                          std::string_view key) {
    const json* v = find(args, key);
    // An explicit null counts as absent, so {"status": null} and {} both give nothing.
    if (!v || v->is_null()) {
        return std::nullopt;
    }
    // Non-negative integers land here: 65535 passes, 65536 is refused as an invalid value.
    if (v->is_number_unsigned()) {
        auto n = v->get<std::uint64_t>();
        if (n <= 0xffff) {
            return static_cast<std::uint16_t>(n);
        }
        throw arg_error(
            arg_failure(command, key, "invalid value: " + describe_value(*v) + ", expected u16"));
    }
    // A negative integer has a number type but is out of range, so it reports invalid value;
    // floats, strings and the rest fall through to invalid type.
    if (v->is_number_integer()) {
        throw arg_error(
            arg_failure(command, key, "invalid value: " + describe_value(*v) + ", expected u16"));
    }
    throw arg_error(
        arg_failure(command, key, "invalid type: " + describe_value(*v) + ", expected u16"));
}

} // namespace app_lib
