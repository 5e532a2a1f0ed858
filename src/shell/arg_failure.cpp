/*
 * Builds the texts that commands answer with when an argument is missing or mistyped: arg_failure
 * frames a message with the command and the key, and describe_value names what was actually found
 * so that message can say it.
 */
#include "shell/arg_failure.hpp"

namespace shell {

using nlohmann::json;

std::string arg_failure(std::string_view command, std::string_view key, std::string_view message) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(message);
}

std::string describe_value(const json& v) {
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
        // dump keeps the quotes and escapes, so the string x reads as string "x"; arrays and
        // objects are named only by kind, never printed.
        return "string " + v.dump();
    case json::value_t::array:
        return "sequence";
    case json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

} // namespace shell
