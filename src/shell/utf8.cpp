/*
 * Classifies one UTF-8 sequence at a time against the Unicode ranges for well-formed bytes.
 * is_utf8 stops at the first ill-formed sequence; to_valid_utf8 copies well-formed sequences and
 * writes one U+FFFD for each ill-formed one. Both advance by the length next_utf8_sequence
 * reports.
 */
#include "shell/utf8.hpp"

#include <cstdint>

namespace shell {

utf8_sequence next_utf8_sequence(std::string_view bytes, std::size_t at) {
    // at must be below bytes.size(); the callers' loops ensure this.
    auto lead = static_cast<std::uint8_t>(bytes[at]);
    if (lead <= 0x7F) {
        return {1, true};
    }
    std::size_t needed = 0;
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        // The second byte's range rules out overlong forms and surrogates.
        lower = lead == 0xE0 ? 0xA0 : 0x80;
        upper = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        // ... and overlong forms and points past U+10FFFF.
        lower = lead == 0xF0 ? 0x90 : 0x80;
        upper = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        // C0, C1, F5 to FF and lone continuation bytes can start no sequence.
        return {1, false};
    }
    std::size_t length = 1;
    // Also stops at the end of input, so a truncated E2 82 at the end has length 2 and is
    // ill-formed.
    while (length <= needed && at + length < bytes.size()) {
        auto next = static_cast<std::uint8_t>(bytes[at + length]);
        if (next < lower || next > upper) {
            break;
        }
        lower = 0x80;
        upper = 0xBF;
        ++length;
    }
    return {length, length == needed + 1};
}

bool is_utf8(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        utf8_sequence sequence = next_utf8_sequence(bytes, at);
        if (!sequence.valid) {
            return false;
        }
        at += sequence.length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        utf8_sequence sequence = next_utf8_sequence(bytes, at);
        if (sequence.valid) {
            out.append(bytes.substr(at, sequence.length));
        } else {
            out.append(replacement_character);
        }
        at += sequence.length;
    }
    return out;
}

} // namespace shell
