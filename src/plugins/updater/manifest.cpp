/*
 * Turns a release manifest's text into a release_offer, or into a message saying why it cannot be
 * used. read_manifest parses the JSON within byte and depth bounds and reads the version, optional
 * notes and pub_date. It then takes url and signature from the top level or from the platforms
 * entry that platform_target names. Every field is checked before the versions are compared, so a
 * malformed manifest is an error even when its version is not newer.
 */
#include "plugins/updater/manifest.hpp"

#include "plugins/updater/semver.hpp"
#include "shell/bounded_json.hpp"

namespace shell::updater {
namespace {

using result = std::variant<std::optional<release_offer>, std::string>;

// The bounds check comes first, so callers may probe past the end of a short string and get false.
bool digits(std::string_view s, std::size_t at, std::size_t n) {
    if (at + n > s.size()) {
        return false;
    }
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
    }
    return true;
}

// Does no checks of its own and relies on digits having accepted the same range; with n at most 4
// here it cannot overflow.
int value(std::string_view s, std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// A missing key and a value of another JSON type both give nothing, so callers that must tell them
// apart check contains or is_null themselves.
std::optional<std::string> text_member(const nlohmann::json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

} // namespace

std::string_view platform_target() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-unknown";
#endif
}

bool is_rfc3339(std::string_view s) {
    // Date and time: 2026-12-13T23:10:00
    if (!digits(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' ||
        !digits(s, 8, 2) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2) ||
        s[13] != ':' || !digits(s, 14, 2) || s[16] != ':' || !digits(s, 17, 2)) {
        return false;
    }
    int month = value(s, 5, 2);
    int day = value(s, 8, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31 || value(s, 11, 2) > 23 ||
        value(s, 14, 2) > 59 || value(s, 17, 2) > 60) {
        return false;
    }
    // s.size() is at least 20 here, so index 19 exists. It holds either a fraction's dot or the
    // start of the zone: "2026-12-13T23:10:00.5Z" leaves at on 21 and the zone "Z".
    std::size_t at = 19;
    if (s[at] == '.') {
        std::size_t start = ++at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            ++at;
        }
        if (at == start) {
            return false;
        }
    }
    std::string_view zone = s.substr(at);
    if (zone == "Z" || zone == "z") {
        return true;
    }
    // Otherwise the zone must be exactly an offset such as "+05:30"; an empty zone also fails.
    return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2) &&
           zone[3] == ':' && digits(zone, 4, 2) && value(zone, 1, 2) <= 23 &&
           value(zone, 4, 2) <= 59;
}

result read_manifest(std::string_view text, std::string_view running) {
    auto read = shell::read_json(text, {max_manifest_bytes, shell::max_json_depth, false});
    if (auto* failure = std::get_if<std::string>(&read)) {
        return "the release manifest cannot be read: " + *failure;
    }
    nlohmann::json doc = std::move(std::get<nlohmann::json>(read));
    if (!doc.is_object()) {
        return std::string("the release manifest is not a JSON object");
    }
    auto version = text_member(doc, "version");
    if (!version) {
        return std::string("the release manifest has no version");
    }
    // A leading "v" is a common way of writing a tag; the rest must be a
    // version of its own.
    std::string_view version_text = *version;
    if (!version_text.empty() && version_text.front() == 'v') {
        version_text.remove_prefix(1);
    }
    auto offered = parse_semver(version_text);
    if (!offered) {
        return "the release manifest's version " + *version + " is no semantic version";
    }
    auto current = parse_semver(running);
    if (!current) {
        return "the running version " + std::string(running) + " is no semantic version";
    }

    release_offer offer;
    // The offer keeps the version without its leading "v", the form that a signed version is later
    // compared with.
    offer.version = std::string(version_text);
    offer.current_version = std::string(running);
    if (doc.contains("notes")) {
        auto notes = text_member(doc, "notes");
        // A null notes value counts as empty notes; any other non-string type is an error.
        if (!notes && !doc["notes"].is_null()) {
            return std::string("the release manifest's notes are not text");
        }
        offer.notes = notes.value_or("");
    }
    // A null pub_date is treated as absent and leaves offer.date empty.
    if (doc.contains("pub_date") && !doc["pub_date"].is_null()) {
        auto date = text_member(doc, "pub_date");
        if (!date || !is_rfc3339(*date)) {
            return std::string("the release manifest's pub_date is not an RFC 3339 date");
        }
        offer.date = date;
    }

    // Without a platforms member, the top level itself carries url and signature.
    const nlohmann::json* entry = &doc;
    if (doc.contains("platforms")) {
        const auto& platforms = doc["platforms"];
        if (!platforms.is_object()) {
            return std::string("the release manifest's platforms are not an object");
        }
        auto it = platforms.find(std::string(platform_target()));
        if (it == platforms.end() || !it->is_object()) {
            return "the release manifest has no entry for " + std::string(platform_target());
        }
        entry = &*it;
    }
    auto url = text_member(*entry, "url");
    auto sig = text_member(*entry, "signature");
    if (!url || url->empty()) {
        return std::string("the release manifest has no download address");
    }
    if (!sig || sig->empty()) {
        return std::string("the release manifest has no signature");
    }
    offer.url = *url;
    offer.signature = *sig;
    // entry may point into doc, so doc is moved only after url and signature have been copied out.
    offer.raw = std::move(doc);

    // An equal or older version gives an empty optional, which means no update rather than an
    // error.
    if (compare_semver(*offered, *current) <= 0) {
        return std::optional<release_offer>{};
    }
    return std::optional<release_offer>{std::move(offer)};
}

} // namespace shell::updater
