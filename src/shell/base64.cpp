/*
 * Encodes and decodes standard padded base64. Encoding packs each three bytes into a 24-bit number
 * and emits its four six-bit digits, padding a short tail with '='. Decoding reverses this group
 * by group, refusing any length that is not a multiple of four and any character outside the
 * alphabet.
 */
#include "shell/base64.hpp"

#include <cstdint>

namespace shell {
namespace {

constexpr char base64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a digit back to its six-bit value; -1 marks any other character, including an '=' outside
// the final padding, and makes decoding fail.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

} // namespace

std::string base64_encode(std::string_view in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        std::uint32_t n = (std::uint32_t(std::uint8_t(in[i])) << 16) |
                          (std::uint32_t(std::uint8_t(in[i + 1])) << 8) | std::uint8_t(in[i + 2]);
        out += base64_alphabet[(n >> 18) & 63];
        out += base64_alphabet[(n >> 12) & 63];
        out += base64_alphabet[(n >> 6) & 63];
        out += base64_alphabet[n & 63];
    }
    // One or two bytes remain: "M" (0x4D) gives n = 0x4D0000, digits 19 and 16, so "TQ==".
    if (i < in.size()) {
        std::uint32_t n = std::uint32_t(std::uint8_t(in[i])) << 16;
        if (i + 1 < in.size()) {
            n |= std::uint32_t(std::uint8_t(in[i + 1])) << 8;
        }
        out += base64_alphabet[(n >> 18) & 63];
        out += base64_alphabet[(n >> 12) & 63];
        out += i + 1 < in.size() ? base64_alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view in) {
    if (in.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(in.size() / 4 * 3);
    for (std::size_t i = 0; i < in.size(); i += 4) {
        bool last = i + 4 == in.size();
        int pad = 0;
        // Padding counts only in the last group; padded positions add zero bits, and the bytes
        // they would fill are not appended below.
        if (last && in[i + 3] == '=') {
            pad = in[i + 2] == '=' ? 2 : 1;
        }
        std::uint32_t n = 0;
        for (int k = 0; k < 4; ++k) {
            int v = k >= 4 - pad ? 0 : base64_value(in[i + k]);
            if (v < 0) {
                return std::nullopt;
            }
            n = (n << 6) | std::uint32_t(v);
        }
        out += char((n >> 16) & 0xFF);
        if (pad < 2) {
            out += char((n >> 8) & 0xFF);
        }
        if (pad < 1) {
            out += char(n & 0xFF);
        }
    }
    return out;
}

} // namespace shell
