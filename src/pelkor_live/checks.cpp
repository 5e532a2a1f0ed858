/*
 * Implements the live-server checks: fixed-form tests on identifiers, offers, header values and
 * answer text, plus a decoder that turns an answer body into UTF-8. The decoder tries a byte-order
 * mark first, then the Content-Type charset, and otherwise repairs the bytes as UTF-8. The UTF-16
 * and windows-1252 readers both write through put_utf8; nothing here keeps state between calls.
 */
#include "pelkor_live/checks.hpp"

#include "shell/text.hpp"
#include "shell/utf8.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace pelkor_live {
namespace {

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The offer's lines: split at each line feed, one carriage return removed
// from each piece; a final line feed adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    // Example: "a\r\nb\n" gives "a" and "b", "\n\n" gives two empty lines, and an empty text gives
    // none.
    while (!text.empty()) {
        auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // Only one carriage return is stripped, so "x\r\r\n" keeps "x\r".
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (lf == std::string_view::npos) {
            break;
        }
        text.remove_prefix(lf + 1);
    }
    return lines;
}

// Picks one to four bytes by range; from_utf16 passes at most 0x10ffff and never a surrogate, and
// the windows-1252 reader stays below 0x10000.
void put_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xc0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += char(0xe0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    } else {
        out += char(0xf0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3f));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    }
}

constexpr std::uint32_t replacement = 0xfffd;

std::string from_utf16(std::string_view in, bool big_endian) {
    std::string out;
    // Reads the code unit at byte offset at; each caller checks that at + 1 is in range first.
    auto unit = [&](std::size_t at) {
        auto a = std::uint8_t(in[at]);
        auto b = std::uint8_t(in[at + 1]);
        return big_endian ? std::uint32_t(a << 8 | b) : std::uint32_t(b << 8 | a);
    };
    std::size_t i = 0;
    while (i + 1 < in.size()) {
        std::uint32_t u = unit(i);
        i += 2;
        // Example: D83D then DE00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
        if (u >= 0xd800 && u <= 0xdbff) {
            if (i + 1 < in.size()) {
                std::uint32_t next = unit(i);
                if (next >= 0xdc00 && next <= 0xdfff) {
                    i += 2;
                    put_utf8(out, 0x10000 + ((u - 0xd800) << 10) + (next - 0xdc00));
                    continue;
                }
            }
            // A high surrogate without a following low surrogate becomes U+FFFD, and the next unit
            // is read afresh rather than consumed.
            put_utf8(out, replacement);
        } else if (u >= 0xdc00 && u <= 0xdfff) {
            // A low surrogate with no high surrogate before it is likewise replaced.
            put_utf8(out, replacement);
        } else {
            put_utf8(out, u);
        }
    }
    if (i < in.size()) {
        // A lone trailing byte is half a code unit.
        put_utf8(out, replacement);
    }
    return out;
}

// windows-1252, which the encoding standard also reads for the ASCII and
// Latin-1 labels: 0x80..0x9f differ from Latin-1 (0 marks an unused byte).
std::string from_windows_1252(std::string_view in) {
    // Indexed by byte minus 0x80; a zero entry maps the byte to the code point of the same number,
    // so 0x81 becomes U+0081.
    static constexpr std::array<std::uint16_t, 32> high = {
        0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017d, 0,      0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
        0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178};
    std::string out;
    for (char ch : in) {
        auto b = std::uint8_t(ch);
        if (b >= 0x80 && b <= 0x9f) {
            std::uint16_t cp = high[b - 0x80];
            put_utf8(out, cp == 0 ? b : cp);
        } else {
            // Every other byte keeps its number as code point, so 0xe9 gives U+00E9 in two bytes.
            put_utf8(out, b);
        }
    }
    return out;
}

enum class charset { utf8, utf16le, utf16be, windows1252 };

// The charset parameter of a Content-Type value, lower-cased and unquoted.
std::string charset_label(std::string_view content_type) {
    // Lower-cased first, so Charset=UTF-8 also matches; each parameter is looked for after a
    // semicolon.
    std::string type = shell::ascii_lower(content_type);
    std::size_t at = 0;
    while ((at = type.find(';', at)) != std::string::npos) {
        ++at;
        std::size_t start = type.find_first_not_of(" \t", at);
        if (start == std::string::npos) {
            break;
        }
        // A parameter other than charset is skipped and the search resumes after its semicolon; a
        // space before "=" hides the parameter, so "charset =x" is not found.
        if (type.compare(start, 8, "charset=") != 0) {
            continue;
        }
        std::size_t value = start + 8;
        std::size_t end = type.find(';', value);
        // Without a later semicolon, npos as the length takes the rest of the text.
        std::string label = type.substr(value, end == std::string::npos ? end : end - value);
        while (!label.empty() && (label.back() == ' ' || label.back() == '\t')) {
            label.pop_back();
        }
        // Example: "text/plain; charset=\"UTF-16BE\"" gives utf-16be after lower-casing and
        // unquoting.
        if (label.size() >= 2 && label.front() == '"' && label.back() == '"') {
            label = label.substr(1, label.size() - 2);
        }
        return label;
    }
    return {};
}

charset charset_of(std::string_view content_type) {
    std::string label = charset_label(content_type);
    // A bare utf-16 label and these aliases are read as little-endian.
    if (label == "utf-16le" || label == "utf-16" || label == "ucs-2" || label == "unicode" ||
        label == "csunicode" || label == "iso-10646-ucs-2" || label == "unicodefeff") {
        return charset::utf16le;
    }
    if (label == "utf-16be" || label == "unicodefffe") {
        return charset::utf16be;
    }
    for (std::string_view latin :
         {"windows-1252", "cp1252", "x-cp1252", "iso-8859-1", "iso8859-1", "iso88591", "iso_8859-1",
          "iso_8859-1:1987", "latin1", "l1", "ascii", "us-ascii", "ansi_x3.4-1968", "cp819",
          "ibm819", "csisolatin1", "iso-ir-100"}) {
        if (label == latin) {
            return charset::windows1252;
        }
    }
    // An empty or unknown label, such as shift_jis, falls back to UTF-8.
    return charset::utf8;
}

} // namespace

bool resource_id(std::string_view text) {
    // Example: 123e4567-e89b-12d3-a456-426614174000 passes; with braces (38 bytes) or without
    // dashes (32) it fails on length.
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash_place ? text[i] != '-' : !is_hex(text[i])) {
            return false;
        }
    }
    return true;
}

bool video_offer(std::string_view sdp) {
    // The exact CRLF after v=0 is required, while later lines may end with a bare line feed; the
    // size bound caps the split below.
    if (sdp.size() < 5 || sdp.size() > max_sdp_bytes || !sdp.starts_with("v=0\r\n")) {
        return false;
    }
    int media_lines = 0;
    bool video = false;
    bool sendonly = false;
    for (std::string_view line : lines_of(sdp)) {
        if (line.starts_with("m=")) {
            ++media_lines;
            // Each m-line overwrites video, and a second m-line fails the count anyway; a port of
            // 0 is refused.
            video = line.starts_with("m=video ") && !line.starts_with("m=video 0 ");
        } else if (line == "a=sendonly") {
            sendonly = true;
        } else if (line == "a=recvonly" || line == "a=sendrecv") {
            return false;
        }
    }
    // Example: one "m=video 9 ..." line with a=sendonly passes; adding an m=audio line makes two
    // m-lines and fails.
    return media_lines == 1 && video && sendonly;
}

bool visible_ascii(std::string_view value) {
    for (char c : value) {
        // Tab is the only control byte allowed; bytes from 0x7f up, whether char reads them
        // negative or above '~', are refused.
        if (c != '\t' && (c < ' ' || c > '~')) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> resource_of_location(std::string_view location) {
    // Only a server-relative path can pass, so an absolute URL with scheme and host fails the
    // prefix test.
    if (!visible_ascii(location) || !location.starts_with(resource_prefix)) {
        return std::nullopt;
    }
    std::string_view rest = location.substr(resource_prefix.size());
    // What follows the prefix must be exactly the identifier, so a trailing slash or query fails.
    if (!resource_id(rest)) {
        return std::nullopt;
    }
    return std::string(rest);
}

std::string decode_body(std::string_view body, std::string_view content_type) {
    // A byte-order mark overrules the Content-Type; the UTF-8 mark is dropped and the rest
    // repaired.
    if (body.starts_with("\xef\xbb\xbf")) {
        return shell::to_valid_utf8(body.substr(3));
    }
    // FF FE marks little-endian and FE FF big-endian; the two mark bytes are not decoded.
    if (body.starts_with("\xff\xfe")) {
        return from_utf16(body.substr(2), false);
    }
    if (body.starts_with("\xfe\xff")) {
        return from_utf16(body.substr(2), true);
    }
    // Without a mark the charset label picks the reader; UTF-8 and unknown labels fall through to
    // the repair below.
    switch (charset_of(content_type)) {
    case charset::utf16le:
        return from_utf16(body, false);
    case charset::utf16be:
        return from_utf16(body, true);
    case charset::windows1252:
        return from_windows_1252(body);
    case charset::utf8:
        break;
    }
    return shell::to_valid_utf8(body);
}

bool answer_text(std::string_view text) {
    // Applied to decoded text, this checks only the size and the v=0 start; the offer's line rules
    // are not applied.
    return text.size() >= 3 && text.size() <= max_sdp_bytes && text.starts_with("v=0");
}

} // namespace pelkor_live
