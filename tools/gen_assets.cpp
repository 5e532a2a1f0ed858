// gen_assets <dist_dir> <out_dir>
//
// Packs the built page into the program: every file under <dist_dir> becomes
// one entry of the asset table, keyed by "/" + its path relative to
// <dist_dir>. Writes into <out_dir>:
//   assets.bin             the stored bodies, back to back
//   assets_data.S          pulls assets.bin into read-only data
//   assets_index.cpp       the sorted entry array and the accessors
//   generated/assets.hpp   the accessors' declarations
// A file is rewritten only when its content changes, so rebuilding the page
// without changing it relinks nothing.

#include "brotli_pack.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct packed_file {
    std::string key;
    std::string stored;
    std::size_t raw_size = 0;
    bool compressed = false;
};

// Above this size the highest quality costs minutes of build time for well
// under one percent of size, so large files use a cheaper quality.
constexpr std::size_t large_file_bytes = std::size_t{4} * 1024 * 1024;
constexpr int large_file_quality = 9;

// A quick, cheap pass tells whether a file that is compressed already is
// worth the slow pass at all.
constexpr int trial_quality = 5;

// Formats that carry their own compression are stored as-is unless Brotli
// saves at least this share: decoding them on every request must pay off.
constexpr std::size_t min_saving_percent = 5;

std::string lower_extension(const std::string& key) {
    std::string extension = fs::path(key).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return extension;
}

bool is_precompressed(const std::string& key) {
    static const std::vector<std::string> extensions{
        ".png", ".jpg", ".jpeg", ".webp", ".woff", ".woff2", ".mp3", ".gz", ".br", ".zip",
    };
    return std::find(extensions.begin(), extensions.end(), lower_extension(key)) !=
           extensions.end();
}

bool saves_enough(std::size_t compressed, std::size_t raw, std::size_t percent) {
    return compressed * 100 <= raw * (100 - percent);
}

packed_file pack(std::string key, std::string raw) {
    packed_file file;
    file.key = std::move(key);
    file.raw_size = raw.size();

    // Precompressed formats must save a real share; anything else only needs
    // to come out smaller than it went in.
    std::size_t required_percent = is_precompressed(file.key) ? min_saving_percent : 0;
    auto pays = [&](const std::optional<std::string>& body) {
        return body && body->size() < raw.size() &&
               saves_enough(body->size(), raw.size(), required_percent);
    };

    bool worth_trying = true;
    if (required_percent > 0) {
        worth_trying = pays(brotli_pack::compress(raw, trial_quality));
    }
    if (worth_trying) {
        int quality = raw.size() > large_file_bytes ? large_file_quality : brotli_pack::max_quality;
        std::optional<std::string> body = brotli_pack::compress(raw, quality);
        if (pays(body)) {
            file.stored = std::move(*body);
            file.compressed = true;
            return file;
        }
    }
    file.stored = std::move(raw);
    return file;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes through a temporary file and a rename, so an interrupted build never
// leaves a half-written output that looks up to date.
void write_if_changed(const fs::path& path, std::string_view content) {
    std::error_code error;
    if (fs::exists(path, error) && fs::file_size(path, error) == content.size() &&
        read_file(path) == content) {
        return;
    }
    fs::create_directories(path.parent_path());
    fs::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + temporary.string());
        }
    }
    fs::rename(temporary, path);
}

// A C++ string literal for arbitrary bytes. Octal escapes, unlike hex ones,
// end after three digits and so never swallow a following digit.
std::string cpp_literal(std::string_view bytes) {
    std::string out = "\"";
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            out += escape;
        }
    }
    return out + "\"";
}

std::string asm_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::vector<std::pair<std::string, fs::path>> list_files(const fs::path& dist) {
    std::vector<std::pair<std::string, fs::path>> files;
    for (const auto& item : fs::recursive_directory_iterator(dist)) {
        if (item.is_regular_file()) {
            files.emplace_back("/" + fs::relative(item.path(), dist).generic_string(), item.path());
        }
    }
    // Directory order is whatever the file system returns; sorting makes the
    // blob and the index identical from one build to the next.
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return files;
}

std::vector<packed_file> pack_all(const std::vector<std::pair<std::string, fs::path>>& files) {
    std::vector<packed_file> packed(files.size());
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    auto worker = [&] {
        for (std::size_t i = next++; i < files.size() && !failed; i = next++) {
            try {
                packed[i] = pack(files[i].first, read_file(files[i].second));
            } catch (...) {
                if (!failed.exchange(true)) {
                    failure = std::current_exception();
                }
            }
        }
    };
    unsigned count = std::max(1U, std::thread::hardware_concurrency());
    std::vector<std::jthread> workers;
    for (unsigned i = 0; i < count; ++i) {
        workers.emplace_back(worker);
    }
    workers.clear();
    if (failure) {
        std::rethrow_exception(failure);
    }
    return packed;
}

constexpr std::string_view banner =
    "Generated by tools/gen_assets from the built page; do not edit.";

std::string header_source() {
    std::ostringstream out;
    out << "// " << banner << "\n"
        << "#pragma once\n\n"
        << "#include \"shell/assets.hpp\"\n\n"
        << "#include <span>\n\n"
        << "namespace generated {\n\n"
        << "// The embedded files, sorted by key.\n"
        << "std::span<const shell::asset_entry> asset_entries();\n\n"
        << "// The stored bodies that the entries' offsets point into.\n"
        << "std::span<const unsigned char> asset_blob();\n\n"
        << "} // namespace generated\n";
    return out.str();
}

std::string index_source(const std::vector<packed_file>& files, std::size_t blob_size) {
    std::ostringstream out;
    out << "// " << banner << "\n"
        << "#include \"generated/assets.hpp\"\n\n"
        << "#include <array>\n\n"
        << "extern \"C\" const unsigned char quorvane_assets_begin[];\n\n"
        << "namespace generated {\n"
        << "namespace {\n\n"
        << "constexpr std::size_t blob_size = " << blob_size << ";\n\n"
        << "constexpr std::array<shell::asset_entry, " << files.size() << "> entries{{\n";
    std::size_t offset = 0;
    for (const packed_file& file : files) {
        out << "    {" << cpp_literal(file.key) << ", " << offset << ", " << file.stored.size()
            << ", " << file.raw_size << ", " << (file.compressed ? "true" : "false") << "},\n";
        offset += file.stored.size();
    }
    out << "}};\n\n"
        << "} // namespace\n\n"
        << "std::span<const shell::asset_entry> asset_entries() { return entries; }\n\n"
        << "std::span<const unsigned char> asset_blob() {\n"
        << "    return {quorvane_assets_begin, blob_size};\n"
        << "}\n\n"
        << "} // namespace generated\n";
    return out.str();
}

std::string asm_source(const fs::path& blob_path) {
    std::ostringstream out;
    out << "# " << banner << "\n"
        << "    .section .rodata\n"
        << "    .balign 16\n"
        << "    .globl quorvane_assets_begin\n"
        << "    .hidden quorvane_assets_begin\n"
        << "    .type quorvane_assets_begin, @object\n"
        << "quorvane_assets_begin:\n"
        << "    .incbin " << asm_string(blob_path.string()) << "\n"
        << "    .size quorvane_assets_begin, . - quorvane_assets_begin\n"
        << "    .globl quorvane_assets_end\n"
        << "    .hidden quorvane_assets_end\n"
        << "quorvane_assets_end:\n"
        << "\n"
        << "# The blob is data; the stack stays non-executable.\n"
        << "    .section .note.GNU-stack,\"\",@progbits\n";
    return out.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: gen_assets <dist_dir> <out_dir>\n";
        return 2;
    }
    fs::path dist = argv[1];
    fs::path out_dir = fs::absolute(argv[2]);
    try {
        if (!fs::is_directory(dist)) {
            std::cerr << "gen_assets: " << dist.string() << " is not a folder of built files\n";
            return 1;
        }
        std::vector<packed_file> files = pack_all(list_files(dist));

        std::string blob;
        for (const packed_file& file : files) {
            blob += file.stored;
        }
        fs::path blob_path = out_dir / "assets.bin";
        write_if_changed(blob_path, blob);
        write_if_changed(out_dir / "assets_data.S", asm_source(blob_path));
        write_if_changed(out_dir / "assets_index.cpp", index_source(files, blob.size()));
        write_if_changed(out_dir / "generated" / "assets.hpp", header_source());
    } catch (const std::exception& error) {
        std::cerr << "gen_assets: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
