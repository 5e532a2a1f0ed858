#include "lib/args.hpp"

namespace app_lib {
namespace {

using nlohmann::json;

// Describes a value as the decoder's messages do: its kind and, for
// scalars, the value itself.
std::string describe(const json& v) {
    switch (v.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return "integer `" + v.dump() + "`";
    case json::value_t::number_float:
        return "floating point `" + v.dump() + "`";
    case json::value_t::string:
        return "string " + v.dump();
    case json::value_t::array:
        return "sequence";
    case json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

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

std::string arg_failure(std::string_view command, std::string_view key, std::string_view message) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(message);
}

std::string required_string(const json& args, std::string_view command, std::string_view key) {
    const json* v = find(args, key);
    if (!v) {
        throw arg_error(missing(command, key));
    }
    if (!v->is_string()) {
        throw arg_error(
            arg_failure(command, key, "invalid type: " + describe(*v) + ", expected a string"));
    }
    return v->get<std::string>();
}

std::optional<std::uint16_t> optional_u16(const json& args, std::string_view command,
                                          std::string_view key) {
    const json* v = find(args, key);
    if (!v || v->is_null()) {
        return std::nullopt;
    }
    if (v->is_number_unsigned()) {
        auto n = v->get<std::uint64_t>();
        if (n <= 0xffff) {
            return static_cast<std::uint16_t>(n);
        }
        throw arg_error(
            arg_failure(command, key, "invalid value: " + describe(*v) + ", expected u16"));
    }
    if (v->is_number_integer()) {
        throw arg_error(
            arg_failure(command, key, "invalid value: " + describe(*v) + ", expected u16"));
    }
    throw arg_error(arg_failure(command, key, "invalid type: " + describe(*v) + ", expected u16"));
}

} // namespace app_lib
