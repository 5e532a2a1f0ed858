#include "shell/content_type.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace shell {
namespace {

std::uint8_t byte_at(std::string_view bytes, std::size_t index) {
    return static_cast<std::uint8_t>(bytes[index]);
}

bool has_at(std::string_view bytes, std::size_t offset, std::string_view signature) {
    return bytes.size() >= offset + signature.size() &&
           bytes.substr(offset, signature.size()) == signature;
}

std::uint16_t be16_at(std::string_view bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(byte_at(bytes, offset) << 8 | byte_at(bytes, offset + 1));
}

// A font begins with a 12-byte table directory whose search range is derived
// from the table count. Checking it keeps text that merely starts with "true"
// or "OTTO" (a JSON file holding `true`, say) from being served as a font.
bool is_font_directory(std::string_view bytes) {
    if (bytes.size() < 12) {
        return false;
    }
    std::uint16_t tables = be16_at(bytes, 4);
    if (tables == 0) {
        return false;
    }
    std::uint32_t power = 1;
    while (power * 2 <= tables) {
        power *= 2;
    }
    return be16_at(bytes, 6) == power * 16;
}

// An MPEG audio frame header: eleven sync bits, then a layer, bit rate and
// sample rate that are not the reserved values. The extra checks leave out
// AAC streams, which share the sync bits but carry layer 0.
bool is_mpeg_audio_frame(std::string_view bytes) {
    if (bytes.size() < 4 || byte_at(bytes, 0) != 0xFF || (byte_at(bytes, 1) & 0xE0) != 0xE0) {
        return false;
    }
    int version = (byte_at(bytes, 1) >> 3) & 0x3;
    int layer = (byte_at(bytes, 1) >> 1) & 0x3;
    int bit_rate = byte_at(bytes, 2) >> 4;
    int sample_rate = (byte_at(bytes, 2) >> 2) & 0x3;
    return version != 1 && layer != 0 && bit_rate != 0xF && sample_rate != 3;
}

// A bitmap file header: "BM", the file size, then four reserved bytes that
// are always zero. Text never holds those zero bytes, so a text file that
// starts with "BM" stays text.
bool is_bitmap(std::string_view bytes) {
    return has_at(bytes, 0, "BM") && bytes.size() >= 14 &&
           bytes.substr(6, 4) == std::string_view("\0\0\0\0", 4);
}

bool is_sniff_whitespace(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool starts_with_ignoring_case(std::string_view bytes, std::string_view upper_pattern) {
    if (bytes.size() < upper_pattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < upper_pattern.size(); ++i) {
        if (ascii_upper(bytes[i]) != upper_pattern[i]) {
            return false;
        }
    }
    return true;
}

// The opening tags that mark an HTML document, as browsers sniff them. Each
// must be followed by a space or ">", so a script that starts with "<a" or
// "<!--x" is not taken for a page.
constexpr std::array html_patterns{
    std::string_view("<!DOCTYPE HTML"),
    std::string_view("<HTML"),
    std::string_view("<HEAD"),
    std::string_view("<SCRIPT"),
    std::string_view("<IFRAME"),
    std::string_view("<H1"),
    std::string_view("<DIV"),
    std::string_view("<FONT"),
    std::string_view("<TABLE"),
    std::string_view("<A"),
    std::string_view("<STYLE"),
    std::string_view("<TITLE"),
    std::string_view("<B"),
    std::string_view("<BODY"),
    std::string_view("<BR"),
    std::string_view("<P"),
    std::string_view("<!--"),
};

std::optional<std::string_view> sniff_markup(std::string_view bytes) {
    std::size_t start = 0;
    while (start < bytes.size() && is_sniff_whitespace(bytes[start])) {
        ++start;
    }
    std::string_view rest = bytes.substr(start);
    for (std::string_view pattern : html_patterns) {
        if (starts_with_ignoring_case(rest, pattern) && rest.size() > pattern.size() &&
            (rest[pattern.size()] == ' ' || rest[pattern.size()] == '>')) {
            return "text/html";
        }
    }
    if (has_at(rest, 0, "<?xml")) {
        return "text/xml";
    }
    return std::nullopt;
}

std::optional<std::string_view> sniff(std::string_view bytes) {
    using namespace std::string_view_literals;

    // Pictures.
    if (has_at(bytes, 0, "\x89PNG\r\n\x1A\n"sv)) {
        return "image/png";
    }
    if (has_at(bytes, 0, "\xFF\xD8\xFF"sv)) {
        return "image/jpeg";
    }
    if (has_at(bytes, 0, "GIF87a"sv) || has_at(bytes, 0, "GIF89a"sv)) {
        return "image/gif";
    }
    if (has_at(bytes, 0, "RIFF"sv) && has_at(bytes, 8, "WEBP"sv)) {
        return "image/webp";
    }
    if (has_at(bytes, 0, "\0\0\1\0"sv)) {
        return "image/vnd.microsoft.icon";
    }
    if (is_bitmap(bytes)) {
        return "image/bmp";
    }

    // Fonts.
    if (has_at(bytes, 0, "wOFF"sv)) {
        return "font/woff";
    }
    if (has_at(bytes, 0, "wOF2"sv)) {
        return "font/woff2";
    }
    if ((has_at(bytes, 0, "\0\1\0\0"sv) || has_at(bytes, 0, "true"sv)) &&
        is_font_directory(bytes)) {
        return "font/ttf";
    }
    if (has_at(bytes, 0, "OTTO"sv) && is_font_directory(bytes)) {
        return "font/otf";
    }

    // Audio and video.
    if (has_at(bytes, 0, "RIFF"sv) && has_at(bytes, 8, "WAVE"sv)) {
        return "audio/wav";
    }
    if (has_at(bytes, 0, "ID3"sv) || is_mpeg_audio_frame(bytes)) {
        return "audio/mpeg";
    }
    if (has_at(bytes, 0, "OggS"sv)) {
        return "audio/ogg";
    }
    if (has_at(bytes, 0, "fLaC"sv)) {
        return "audio/flac";
    }
    if (has_at(bytes, 4, "ftyp"sv)) {
        return "video/mp4";
    }
    if (has_at(bytes, 0, "\x1A\x45\xDF\xA3"sv)) {
        return "video/webm";
    }

    // Documents and archives.
    if (has_at(bytes, 0, "%PDF-"sv)) {
        return "application/pdf";
    }
    if (has_at(bytes, 0, "PK\3\4"sv)) {
        return "application/zip";
    }
    if (has_at(bytes, 0, "\x1F\x8B\x08"sv)) {
        return "application/gzip";
    }
    if (has_at(bytes, 0, "\0asm"sv)) {
        return "application/wasm";
    }

    return sniff_markup(bytes);
}

std::string_view type_for_extension(std::string_view path) {
    std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) {
        return "text/html";
    }
    std::string_view extension = path.substr(dot + 1);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> table{{
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
        {"bin", "application/octet-stream"},
    }};
    for (const auto& [name, type] : table) {
        if (name == extension) {
            return type;
        }
    }
    return "text/html";
}

} // namespace

std::string content_type_for(std::string_view bytes, std::string_view requested_path) {
    // Pictures drawn as SVG are XML text that sniffing would call "text/xml",
    // which the web view refuses to render as an image.
    if (!requested_path.ends_with(".svg")) {
        if (auto sniffed = sniff(bytes)) {
            return std::string(*sniffed);
        }
    }
    return std::string(type_for_extension(requested_path));
}

} // namespace shell
