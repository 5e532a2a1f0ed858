/*
 * Packs a media unit into message parameters and reads it back, builds and checks the version
 * handshake, and tells the program's own pages apart by the start of their address.
 */
#include "shell/media_message.hpp"

#include "shell/origin.hpp"

namespace shell::media_message {
namespace {

constexpr std::string_view video_kind = "video";
constexpr std::string_view audio_kind = "audio";

} // namespace

GVariant* encode(const media_unit& unit) {
    // The fixed array copies the bytes, so the unit's borrowed span may end once this returns.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, unit.bytes.data(),
                                                unit.bytes.size(), sizeof(std::uint8_t));
    GVariant* params = g_variant_new(
        "(ttsbt@ay)", static_cast<guint64>(unit.pc), static_cast<guint64>(unit.transceiver),
        unit.video ? video_kind.data() : audio_kind.data(), unit.key ? TRUE : FALSE,
        static_cast<guint64>(unit.timestamp_us), bytes);
    // Sinking the floating reference gives the caller a full one that it must unref.
    return g_variant_ref_sink(params);
}

std::optional<media_unit> decode(GVariant* parameters) {
    // g_variant_get needs parameters of exactly this type, so any other shape is turned away
    // first.
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(type))) {
        return std::nullopt;
    }
    guint64 pc = 0;
    guint64 transceiver = 0;
    const char* kind = nullptr;
    gboolean key = FALSE;
    guint64 timestamp = 0;
    GVariant* bytes = nullptr;
    // The kind string is borrowed from the parameters; the bytes child comes back as a new
    // reference, released below.
    g_variant_get(parameters, "(tt&sbt@ay)", &pc, &transceiver, &kind, &key, &timestamp, &bytes);
    media_unit out;
    out.pc = pc;
    out.transceiver = transceiver;
    out.key = key;
    out.timestamp_us = timestamp;
    out.video = kind == video_kind;
    bool known = out.video || kind == audio_kind;
    gsize size = 0;
    // The child shares the parameters' memory; its data stays valid while
    // they do.
    const auto* data = static_cast<const std::uint8_t*>(
        g_variant_get_fixed_array(bytes, &size, sizeof(std::uint8_t)));
    out.bytes = {data, size};
    g_variant_unref(bytes);
    // An unknown kind is turned away only after the child is unreferenced, so no reference leaks.
    if (!known) {
        return std::nullopt;
    }
    return out;
}

GVariant* encode_ready() {
    return g_variant_ref_sink(g_variant_new(ready_type, static_cast<guint32>(version)));
}

bool ready_matches(GVariant* parameters) {
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(ready_type))) {
        return false;
    }
    guint32 announced = 0;
    g_variant_get(parameters, ready_type, &announced);
    return announced == version;
}

bool own_page(std::string_view uri) {
    if (!uri.starts_with(app_origin)) {
        return false;
    }
    std::string_view rest = uri.substr(app_origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

} // namespace shell::media_message
