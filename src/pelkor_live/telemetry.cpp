/*
 * Reads the `sample` argument of a command from JSON into a Telemetry record, checks the record's
 * value ranges, and writes it back out as a request body. read_sample only checks shape: it
 * refuses repeated, unknown, missing or mistyped fields and returns the failure text built by
 * shell::arg_failure. telemetry_in_range then applies the value limits to the record read_sample
 * returned. telemetry_body serialises that same record, so the checks and the body both work from
 * the record rather than from the page's JSON.
 */
#include "pelkor_live/telemetry.hpp"

#include "pelkor_live/checks.hpp"
#include "shell/arg_failure.hpp"

#include <array>
#include <cmath>

namespace pelkor_live {
namespace {

using nlohmann::json;

// The seven keys a sample may hold; read_sample refuses any other key.
constexpr std::array<std::string_view, 7> sample_keys = {
    "sourceId", "sequence", "ageMs", "voltage", "current", "temperature", "charging"};

// Every failure from read_sample goes through here or shell::arg_failure, so each message names
// the `sample` argument of `command`.
std::string sample_failure(std::string_view command, const std::string& message) {
    return shell::arg_failure(command, "sample", message);
}

// An integer from 0 to `max`, or the reason it is not one.
std::variant<std::uint64_t, std::string>
unsigned_field(const json& v, std::string_view key, std::uint64_t max, std::string_view expected) {
    // Prefixed to every failure text so the message names the field that failed.
    std::string what = "field `" + std::string(key) + "`: ";
    // A JSON reader keeps a non-negative integer as unsigned, but a value
    // built in code may hold it as signed.
    bool whole = v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
    // A whole number above `max` is still reported as a value error; for example, ageMs 70000 with
    // max 65535 gives "invalid value ..., expected u16".
    if (whole) {
        auto n =
            v.is_number_unsigned() ? v.get<std::uint64_t>() : std::uint64_t(v.get<std::int64_t>());
        if (n <= max) {
            return n;
        }
        return what + "invalid value: " + shell::describe_value(v) + ", expected " +
               std::string(expected);
    }
    // A negative or fractional number has the right JSON type but the wrong value, so -1 or 2.5
    // reports "invalid value" rather than "invalid type".
    if (v.is_number()) {
        return what + "invalid value: " + shell::describe_value(v) + ", expected " +
               std::string(expected);
    }
    return what + "invalid type: " + shell::describe_value(v) + ", expected " +
           std::string(expected);
}

// An absent value passes. A present one must be finite and within lo..hi inclusive, so NaN and
// infinity always fail.
bool within(const std::optional<double>& v, double lo, double hi) {
    return !v || (std::isfinite(*v) && *v >= lo && *v <= hi);
}

nlohmann::ordered_json number_or_null(const std::optional<double>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

} // namespace

std::variant<Telemetry, std::string> read_sample(const json& args, std::string_view command,
                                                 const std::vector<shell::repeated_key>& repeated) {
    // The sample is a strict record: a second value under one key, in the
    // sample or for the sample itself, is refused rather than read as the
    // last one.
    for (const auto& r : repeated) {
        // The first case is `sample` itself given twice at the top level. The other two cover keys
        // repeated inside the sample or anywhere nested below it. Repeated keys elsewhere in the
        // arguments do not fail here.
        if ((r.object.empty() && r.key == "sample") || r.object == "/sample" ||
            r.object.starts_with("/sample/")) {
            return sample_failure(command, "duplicate field `" + r.key + "`");
        }
    }
    // find is only valid on an object, so any other argument type counts as a missing key.
    auto found = args.is_object() ? args.find("sample") : args.end();
    if (!args.is_object() || found == args.end()) {
        return shell::arg_failure(
            command, "sample", "command " + std::string(command) + " missing required key sample");
    }
    const json& s = *found;
    if (!s.is_object()) {
        return sample_failure(command, "invalid type: " + shell::describe_value(s) +
                                           ", expected struct Telemetry");
    }
    // Unknown fields are checked before required ones, so a sample with an extra key and a missing
    // one reports the extra key.
    for (const auto& [key, value] : s.items()) {
        bool known = false;
        for (auto k : sample_keys) {
            known = known || key == k;
        }
        if (!known) {
            return sample_failure(command, "unknown field `" + key + "`");
        }
    }
    // Only these three are required; the other four may be absent.
    for (auto key : {"sourceId", "sequence", "ageMs"}) {
        if (!s.contains(key)) {
            return sample_failure(command, "missing field `" + std::string(key) + "`");
        }
    }
    Telemetry t;
    if (!s["sourceId"].is_string()) {
        return sample_failure(
            command, "field `sourceId`: invalid type: " + shell::describe_value(s["sourceId"]) +
                         ", expected a string");
    }
    t.source_id = s["sourceId"].get<std::string>();
    // Any u64 is accepted here; the 1..2^53-1 limit belongs to telemetry_in_range.
    auto sequence = unsigned_field(s["sequence"], "sequence", UINT64_MAX, "u64");
    if (auto* failure = std::get_if<std::string>(&sequence)) {
        return sample_failure(command, *failure);
    }
    t.sequence = std::get<std::uint64_t>(sequence);
    // The u16 bound makes the cast below lossless; the stricter 2500 ms limit is applied later by
    // telemetry_in_range.
    auto age = unsigned_field(s["ageMs"], "ageMs", UINT16_MAX, "u16");
    if (auto* failure = std::get_if<std::string>(&age)) {
        return sample_failure(command, *failure);
    }
    t.age_ms = std::uint16_t(std::get<std::uint64_t>(age));
    // Absent or null leaves the field empty. Any JSON number, integers included, is stored as a
    // double.
    for (auto [key, field] : {std::pair{"voltage", &t.voltage}, std::pair{"current", &t.current},
                              std::pair{"temperature", &t.temperature}}) {
        auto it = s.find(key);
        if (it == s.end() || it->is_null()) {
            continue;
        }
        if (!it->is_number()) {
            return sample_failure(command, "field `" + std::string(key) + "`: invalid type: " +
                                               shell::describe_value(*it) + ", expected f64");
        }
        *field = it->get<double>();
    }
    // Like the numbers, a null `charging` is treated as absent.
    if (auto it = s.find("charging"); it != s.end() && !it->is_null()) {
        if (!it->is_boolean()) {
            return sample_failure(command, "field `charging`: invalid type: " +
                                               shell::describe_value(*it) + ", expected a boolean");
        }
        t.charging = it->get<bool>();
    }
    return t;
}

// Runs on the record read_sample returned. For example, sequence 0 is read successfully but fails
// here, while an absent voltage passes.
bool telemetry_in_range(const Telemetry& t) {
    return resource_id(t.source_id) && t.sequence >= 1 && t.sequence <= max_sequence &&
           t.age_ms <= max_age_ms && within(t.voltage, 0, 36) && within(t.current, -20, 20) &&
           within(t.temperature, -55, 125);
}

std::string telemetry_body(const Telemetry& t) {
    // Built from the checked fields alone, in a fixed order: nothing the
    // page sent beyond them can reach the server.
    nlohmann::ordered_json body;
    body["sourceId"] = t.source_id;
    body["sequence"] = t.sequence;
    body["ageMs"] = t.age_ms;
    body["voltage"] = number_or_null(t.voltage);
    body["current"] = number_or_null(t.current);
    body["temperature"] = number_or_null(t.temperature);
    body["charging"] = t.charging ? nlohmann::ordered_json(*t.charging) : nullptr;
    return body.dump();
}

} // namespace pelkor_live
