#pragma once

// Brotli compression shared by the asset generator and the tests that build
// small asset tables of their own, so both produce bodies the same way.

#include <brotli/encode.h>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brotli_pack {

// The highest quality; the generator lowers it for very large files, where
// it costs minutes of build time for a fraction of a percent.
inline constexpr int max_quality = BROTLI_MAX_QUALITY;

// Compresses `raw` into one Brotli stream. Returns nothing when the encoder
// refuses the input (only for sizes beyond what the encoder can bound).
inline std::optional<std::string> compress(std::string_view raw, int quality = max_quality) {
    std::size_t bound = BrotliEncoderMaxCompressedSize(raw.size());
    if (bound == 0) {
        return std::nullopt;
    }
    std::string out(bound, '\0');
    std::size_t out_size = out.size();
    if (BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                              reinterpret_cast<const std::uint8_t*>(raw.data()), &out_size,
                              reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_TRUE) {
        return std::nullopt;
    }
    out.resize(out_size);
    return out;
}

} // namespace brotli_pack
