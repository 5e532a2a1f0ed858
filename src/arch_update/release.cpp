/*
 * Decodes the release feed, checks its record, and compares versions. decode_release reads the
 * text with a bounded JSON reader and copies the six keys into an ArchRelease. valid_release then
 * checks each member against a layout fixed by the version and the server address. version_parts
 * and is_newer compare dotted versions as numbers.
 */
#include "arch_update/release.hpp"

#include "shell/bounded_json.hpp"

#include <algorithm>
#include <charconv>

namespace arch_update {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Exactly three non-empty runs of digits: "1.2.3" and "01.2.3" pass; "1.2", "1..3", "1.2.3." and
// "1.2.a" fail.
bool valid_version(std::string_view v) {
    int parts = 1;
    bool digit_seen = false;
    for (char c : v) {
        if (c == '.') {
            if (!digit_seen) {
                return false;
            }
            ++parts;
            digit_seen = false;
        } else if (is_digit(c)) {
            digit_seen = true;
        } else {
            return false;
        }
    }
    return parts == 3 && digit_seen;
}

} // namespace

nlohmann::ordered_json to_json(const ArchRelease& r) {
    nlohmann::ordered_json out;
    out["version"] = r.version;
    out["architecture"] = r.architecture;
    out["filename"] = r.filename;
    out["url"] = r.url;
    out["sha256"] = r.sha256;
    out["bytes"] = r.bytes;
    return out;
}

std::variant<ArchRelease, std::string> decode_release(std::string_view text) {
    // Keys given twice are refused: a reader that kept the first and one
    // that kept the last would disagree about what the feed says.
    auto read = shell::read_json(text, {max_feed_bytes, shell::max_json_depth, true});
    if (auto* failure = std::get_if<std::string>(&read)) {
        return *failure;
    }
    const nlohmann::json& doc = std::get<nlohmann::json>(read);
    if (!doc.is_object()) {
        return std::string("the feed is not a JSON object");
    }
    ArchRelease r;
    // The first missing or non-string field ends decoding with its own message; later fields are
    // not looked at.
    for (auto [key, target] :
         {std::pair{"version", &r.version}, std::pair{"architecture", &r.architecture},
          std::pair{"filename", &r.filename}, std::pair{"url", &r.url},
          std::pair{"sha256", &r.sha256}}) {
        auto it = doc.find(key);
        if (it == doc.end()) {
            return std::string("missing field `") + key + "`";
        }
        if (!it->is_string()) {
            return std::string("field `") + key + "` is not a string";
        }
        *target = it->get<std::string>();
    }
    auto bytes = doc.find("bytes");
    if (bytes == doc.end()) {
        return std::string("missing field `bytes`");
    }
    // Negative numbers and floats such as 12.0 are refused here.
    if (!bytes->is_number_unsigned()) {
        return std::string("field `bytes` is not an unsigned integer");
    }
    r.bytes = bytes->get<std::uint64_t>();
    return r;
}

bool valid_release(const ArchRelease& r, std::string_view base) {
    if (!valid_version(r.version) || r.architecture != "x86_64") {
        return false;
    }
    // The name is fixed by the version: 1.2.3 must be quorvane-1.2.3-1-x86_64.pkg.tar.zst.
    std::string filename = "quorvane-" + r.version + "-1-x86_64.pkg.tar.zst";
    if (r.filename != filename) {
        return false;
    }
    // The package address is pinned to the release server: a feed cannot
    // send the download to another host, scheme or query.
    std::string url =
        std::string(base) + "/releases/quorvane-v" + r.version + "/arch/" + r.filename;
    if (r.url != url) {
        return false;
    }
    // Exactly 64 hex digits of either case; verify lower-cases them before comparing.
    if (r.sha256.size() != 64 || !std::all_of(r.sha256.begin(), r.sha256.end(), is_hex)) {
        return false;
    }
    // Zero-byte packages and any size above 500 MiB are refused.
    return r.bytes >= 1 && r.bytes <= max_package_bytes;
}

// Each part becomes a number: "1.+2.x" gives [1, 2, 0]; a part too large for 64 bits fails
// from_chars and also counts as 0.
std::vector<std::uint64_t> version_parts(std::string_view text) {
    std::vector<std::uint64_t> parts;
    for (;;) {
        auto at = text.find('.');
        std::string_view part = text.substr(0, at);
        if (!part.empty() && part.front() == '+') {
            part.remove_prefix(1);
        }
        std::uint64_t value = 0;
        bool ok = !part.empty() && std::all_of(part.begin(), part.end(), is_digit);
        if (ok) {
            auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
            ok = ec == std::errc() && end == part.data() + part.size();
        }
        parts.push_back(ok ? value : 0);
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

bool is_newer(std::string_view feed_version, std::string_view running) {
    std::string_view core = running.substr(0, running.find_first_of("-+"));
    // Vectors compare part by part, and a shorter prefix is smaller: feed "1.10.0" beats running
    // "1.9.5" ([1,10,0] > [1,9,5]), and "1.2.0" beats "1.2".
    return version_parts(feed_version) > version_parts(core);
}

} // namespace arch_update
