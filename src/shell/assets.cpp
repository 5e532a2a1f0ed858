#include "shell/assets.hpp"

#include <algorithm>
#include <brotli/decode.h>
#include <cstdint>

namespace shell {

asset_table::asset_table(std::span<const asset_entry> entries, std::span<const unsigned char> blob)
    : m_entries(entries.begin(), entries.end()), m_blob(blob) {
    auto by_key = [](const asset_entry& a, const asset_entry& b) { return a.key < b.key; };
    // Classic algorithms rather than std::ranges: clang, which builds the
    // fuzz harnesses, cannot yet compile these over libstdc++ 12.
    std::stable_sort(m_entries.begin(), m_entries.end(), by_key);
    auto same_key = [](const asset_entry& a, const asset_entry& b) { return a.key == b.key; };
    m_entries.erase(std::unique(m_entries.begin(), m_entries.end(), same_key), m_entries.end());
}

const asset_entry* asset_table::find(std::string_view key) const {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const asset_entry& e, std::string_view k) { return e.key < k; });
    if (it == m_entries.end() || it->key != key) {
        return nullptr;
    }
    return &*it;
}

bool asset_table::contains(std::string_view key) const {
    return find(key) != nullptr;
}

const asset_entry* asset_table::find_in_blob(std::string_view key) const {
    const asset_entry* entry = find(key);
    // An entry that points outside the blob would read foreign memory; treat
    // it like a body that does not decode.
    if (entry == nullptr || entry->offset > m_blob.size() ||
        entry->size > m_blob.size() - entry->offset) {
        return nullptr;
    }
    return entry;
}

std::optional<std::string_view> asset_table::stored(std::string_view key) const {
    const asset_entry* entry = find_in_blob(key);
    if (entry == nullptr || entry->compressed || entry->size != entry->raw_size) {
        return std::nullopt;
    }
    return std::string_view(reinterpret_cast<const char*>(m_blob.data() + entry->offset),
                            entry->size);
}

std::optional<std::string> asset_table::get(std::string_view key) const {
    const asset_entry* entry = find_in_blob(key);
    if (entry == nullptr) {
        return std::nullopt;
    }
    if (!entry->compressed) {
        std::optional<std::string_view> as_is = stored(key);
        return as_is ? std::optional<std::string>(*as_is) : std::nullopt;
    }
    auto stored = m_blob.subspan(entry->offset, entry->size);

    // The recorded size bounds the output: a stream that decodes to more or
    // fewer bytes than the generator saw is corrupt and is rejected rather
    // than served truncated.
    std::string raw(entry->raw_size, '\0');
    std::size_t decoded_size = raw.size();
    BrotliDecoderResult result = BrotliDecoderDecompress(
        stored.size(), stored.data(), &decoded_size, reinterpret_cast<std::uint8_t*>(raw.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != raw.size()) {
        return std::nullopt;
    }
    return raw;
}

} // namespace shell
