/*
 * Parses semantic-version text into a semver and ranks two of them. parse_semver cuts the build
 * part at the first '+', then the pre-release at the first '-' of what is left, and reads the rest
 * as exactly three numbers. The helpers in the anonymous namespace do the character checks, the
 * number reading and the splitting for both functions.
 */
#include "plugins/updater/semver.hpp"

#include <charconv>

namespace shell::updater {
namespace {

// Empty text is not numeric, so an empty piece is never taken for a number.
bool all_digits(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool is_identifier(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        bool ok =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Refuses leading zeros such as "01" but keeps "0"; from_chars reports "18446744073709551616", one
// past the 64-bit range, as out of range, so it answers nothing rather than wrapping.
std::optional<std::uint64_t> number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

// Empty pieces are kept: "1..2" gives "1", "", "2", and "" gives one empty piece, so the callers'
// checks refuse doubled, leading or trailing dots.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

} // namespace

std::optional<semver> parse_semver(std::string_view text) {
    std::string_view core = text;
    std::string_view pre;
    std::string_view build;
    // The build part is cut first, so a '-' inside it, as in "1.0.0+a-b", is not taken for a
    // pre-release; its identifiers are checked and then dropped.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        for (auto id : split(build, '.')) {
            if (!is_identifier(id)) {
                return std::nullopt;
            }
        }
    }
    // Later dashes stay inside the pre-release identifiers, as in "1.0.0-rc-1".
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
        if (pre.empty()) {
            return std::nullopt;
        }
    }
    auto nums = split(core, '.');
    if (nums.size() != 3) {
        return std::nullopt;
    }
    semver v;
    auto major = number(nums[0]);
    auto minor = number(nums[1]);
    auto patch = number(nums[2]);
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    if (!pre.empty()) {
        for (auto id : split(pre, '.')) {
            // Numeric identifiers keep the core's rule against leading zeros ("01" is refused),
            // while mixed ones such as "0a" pass.
            if (!is_identifier(id) || (all_digits(id) && id.size() > 1 && id.front() == '0')) {
                return std::nullopt;
            }
            v.pre.emplace_back(id);
        }
    }
    return v;
}

int compare_semver(const semver& a, const semver& b) {
    auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = cmp(a.major, b.major)) {
        return c;
    }
    if (int c = cmp(a.minor, b.minor)) {
        return c;
    }
    if (int c = cmp(a.patch, b.patch)) {
        return c;
    }
    // A release ranks above every pre-release of the same numbers.
    if (a.pre.empty() || b.pre.empty()) {
        // For 1.0.0 against 1.0.0-rc, only b has a pre-release, so the answer is 1.
        return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
    }
    for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
        const auto& x = a.pre[i];
        const auto& y = b.pre[i];
        bool xn = all_digits(x);
        bool yn = all_digits(y);
        if (xn && yn) {
            // Equal-length digit strings without leading zeros compare as text;
            // a longer one is the larger number, whatever its size.
            if (x.size() != y.size()) {
                // For "10" against "9" the sizes are 2 and 1, so the answer is 1.
                return x.size() < y.size() ? -1 : 1;
            }
            if (int c = x.compare(y)) {
                return c < 0 ? -1 : 1;
            }
            continue;
        }
        if (xn != yn) {
            // Numeric identifiers rank below alphanumeric ones.
            return xn ? -1 : 1;
        }
        if (int c = x.compare(y)) {
            return c < 0 ? -1 : 1;
        }
    }
    // When every shared identifier matches, the longer list ranks higher: "alpha" is below
    // "alpha.1".
    return cmp(a.pre.size(), b.pre.size());
}

} // namespace shell::updater
