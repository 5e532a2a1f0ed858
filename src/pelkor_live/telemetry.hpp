#pragma once

// One telemetry sample of the published robot, as the page hands it over
// and, rebuilt from the checked fields only, as the live server receives it.

#include "shell/command.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelkor_live {

struct Telemetry {
    std::string source_id;
    std::uint64_t sequence = 0;
    std::uint16_t age_ms = 0;
    std::optional<double> voltage;
    std::optional<double> current;
    std::optional<double> temperature;
    std::optional<bool> charging;
};

// The largest sequence number: the largest integer the page's numbers hold
// exactly (2^53 - 1).
inline constexpr std::uint64_t max_sequence = 9007199254740991ULL;
// A sample older than this is no longer news to the live programme.
inline constexpr std::uint16_t max_age_ms = 2500;

// Reads the argument `sample` of `command` by its shape: an object with
// `sourceId` (string), `sequence` (0..2^64-1), `ageMs` (0..65535) and the
// optional numbers and flag, no other key and no key twice (`repeated`: the
// keys the call's reader found repeated inside the arguments). Gives the
// record or the argument failure text.
std::variant<Telemetry, std::string>
read_sample(const nlohmann::json& args, std::string_view command,
            const std::vector<shell::repeated_key>& repeated = {});

// The range rules, field by field: the identifier form, sequence 1..2^53-1,
// age at most 2500 ms, voltage 0..36, current -20..20, temperature -55..125.
bool telemetry_in_range(const Telemetry& t);

// The request body: compact JSON, keys in the record's order, an absent
// value written as null.
std::string telemetry_body(const Telemetry& t);

} // namespace pelkor_live
