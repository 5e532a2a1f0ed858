#pragma once

// The embedded asset table: every file of the built page, keyed by its
// request path and stored in the program's read-only data.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// One embedded file. The generator emits these as constant data; `offset`
// and `size` locate the stored body inside the asset blob.
struct asset_entry {
    // The absolute request path, beginning with "/" ("/index.html").
    std::string_view key;
    std::size_t offset;
    // Bytes stored in the blob.
    std::size_t size;
    // Bytes of the file as built, after decompression.
    std::size_t raw_size;
    // True when the stored body is a Brotli stream; false when the file is
    // stored as-is because compression would not pay for itself.
    bool compressed;
};

// Exact-key lookup over the embedded files. Compressed bodies are decoded
// anew on every `get`; the table keeps nothing but the entries and a view of
// the blob.
//
// Any thread: the table is immutable after construction.
class asset_table {
  public:
    // `blob` must outlive the table; the generated blob lives in read-only
    // data for the whole process. Entries may come in any order; when a key
    // appears twice, the first entry wins.
    asset_table(std::span<const asset_entry> entries, std::span<const unsigned char> blob);

    // The file as built, or nothing when the key is unknown or its stored
    // body cannot be decoded back to the recorded size.
    std::optional<std::string> get(std::string_view key) const;

    // The file as built, without a copy, when it is stored as-is: a view
    // of the blob, valid as long as the blob. Nothing when the key is
    // unknown, the body is compressed, or the entry does not fit the blob.
    std::optional<std::string_view> stored(std::string_view key) const;

    bool contains(std::string_view key) const;

    std::size_t size() const { return m_entries.size(); }

    // The keys in ascending byte order.
    std::vector<std::string_view> keys() const {
        std::vector<std::string_view> out;
        out.reserve(m_entries.size());
        for (const auto& e : m_entries) {
            out.push_back(e.key);
        }
        return out;
    }

  private:
    const asset_entry* find(std::string_view key) const;
    // The entry of `key` when its stored body lies inside the blob.
    const asset_entry* find_in_blob(std::string_view key) const;

    std::vector<asset_entry> m_entries;
    std::span<const unsigned char> m_blob;
};

} // namespace shell
