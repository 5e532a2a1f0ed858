#pragma once

// Builds a small asset table in memory the way the generator lays out the
// real one: bodies back to back in one blob, entries pointing into it.

#include "brotli_pack.hpp"
#include "shell/assets.hpp"

#include <deque>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace test_assets {

class table_builder {
  public:
    // A Brotli body, as the generator stores text and most files.
    table_builder& compressed(std::string key, const std::string& raw) {
        auto body = brotli_pack::compress(raw);
        if (!body) {
            throw std::runtime_error("brotli refused the test input");
        }
        return add(std::move(key), *body, raw.size(), true);
    }

    // A body kept as-is, as the generator stores pictures that do not shrink.
    table_builder& stored(std::string key, const std::string& raw) {
        return add(std::move(key), raw, raw.size(), false);
    }

    // Any stored bytes with any recorded size, for damaged entries.
    table_builder& add(std::string key, const std::string& stored, std::size_t raw_size,
                       bool is_compressed) {
        m_keys.push_back(std::move(key));
        m_entries.push_back({m_keys.back(), m_blob.size(), stored.size(), raw_size, is_compressed});
        m_blob.insert(m_blob.end(), stored.begin(), stored.end());
        return *this;
    }

    // An entry whose location is given directly, for entries outside the blob.
    table_builder& located(std::string key, std::size_t offset, std::size_t size) {
        m_keys.push_back(std::move(key));
        m_entries.push_back({m_keys.back(), offset, size, size, false});
        return *this;
    }

    // The table views this builder's storage, so the builder must outlive it.
    shell::asset_table table() const { return shell::asset_table(m_entries, m_blob); }

  private:
    // A deque keeps the keys where they are while more are added, because
    // the entries hold views of them.
    std::deque<std::string> m_keys;
    std::vector<shell::asset_entry> m_entries;
    std::vector<unsigned char> m_blob;
};

} // namespace test_assets
