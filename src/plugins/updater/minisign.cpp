/*
 * Parses minisign public keys and signatures and checks them with libsodium's Ed25519. Both
 * parsers accept either the file text or that text under one layer of base64. They split it into
 * lines and decode the base64 fields into fixed-size arrays. prehash computes the 64-byte BLAKE2b
 * digest that a prehashed signature covers. verify checks the file signature, then verify_comment
 * checks the global signature over the signature bytes and the comment.
 */
#include "plugins/updater/minisign.hpp"

#include "shell/base64.hpp"

#include <cstring>
#include <sodium.h>
#include <vector>

namespace shell::updater {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// Drops one trailing '\r' per line, and a final newline adds no empty line: "a\nb\n" gives two
// lines, while "a\n\nb" gives three.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto at = text.find('\n');
        auto line = text.substr(0, at);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (at == std::string_view::npos) {
            break;
        }
        text.remove_prefix(at + 1);
    }
    return lines;
}

// The function-local static runs sodium_init once, even across threads, and every later call
// returns that same result.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The file text itself, or the file text under one layer of base64.
std::string unwrap(std::string_view text) {
    // A base64 decoding is used only if it starts with the prefix. Anything else, such as a bare
    // key line, passes through unchanged.
    if (text.substr(0, untrusted_prefix.size()) == untrusted_prefix) {
        return std::string(text);
    }
    if (auto decoded = base64_decode(text);
        decoded && decoded->substr(0, untrusted_prefix.size()) == untrusted_prefix) {
        return *decoded;
    }
    return std::string(text);
}

} // namespace

std::optional<public_key> parse_public_key(std::string_view text) {
    std::string file = unwrap(text);
    auto lines = lines_of(file);
    std::string_view key_line;
    // Any shape other than a comment followed by the key line, or the key line alone, is refused.
    if (lines.size() >= 2 && lines[0].substr(0, untrusted_prefix.size()) == untrusted_prefix) {
        key_line = lines[1];
    } else if (lines.size() == 1) {
        key_line = lines[0];
    } else {
        return std::nullopt;
    }
    auto raw = base64_decode(key_line);
    // The 42 bytes are the algorithm "Ed", an 8-byte key id at offset 2 and the 32-byte key at
    // offset 10.
    if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) {
        return std::nullopt;
    }
    public_key key;
    std::memcpy(key.id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

std::optional<signature> parse_signature(std::string_view text) {
    std::string file = unwrap(text);
    auto lines = lines_of(file);
    if (lines.size() < 4 || lines[0].substr(0, untrusted_prefix.size()) != untrusted_prefix ||
        lines[2].substr(0, trusted_prefix.size()) != trusted_prefix) {
        return std::nullopt;
    }
    auto raw = base64_decode(lines[1]);
    auto global = base64_decode(lines[3]);
    // The signature line decodes to 74 bytes: 2 algorithm bytes, the key id at offset 2 and the
    // 64-byte signature at offset 10. Lines after the fourth are ignored.
    if (!raw || raw->size() != 74 || !global || global->size() != 64) {
        return std::nullopt;
    }
    signature sig;
    if (raw->compare(0, 2, "ED") == 0) {
        sig.prehashed = true;
    } else if (raw->compare(0, 2, "Ed") == 0) {
        sig.prehashed = false;
    } else {
        return std::nullopt;
    }
    std::memcpy(sig.id.data(), raw->data() + 2, 8);
    std::memcpy(sig.sig.data(), raw->data() + 10, 64);
    sig.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    std::memcpy(sig.global_sig.data(), global->data(), 64);
    return sig;
}

// Keeping the libsodium state behind a pointer keeps sodium.h out of the header.
struct prehash::state {
    crypto_generichash_state h;
};

prehash::prehash() : m_state(std::make_unique<state>()) {
    sodium_ready();
    // No key and a 64-byte output select unkeyed BLAKE2b-512; sodium_ready runs first so that the
    // library is initialised.
    crypto_generichash_init(&m_state->h, nullptr, 0, 64);
}

prehash::~prehash() = default;

void prehash::update(const void* data, std::size_t size) {
    crypto_generichash_update(&m_state->h, static_cast<const unsigned char*>(data), size);
}

std::array<unsigned char, 64> prehash::finish() {
    std::array<unsigned char, 64> out{};
    crypto_generichash_final(&m_state->h, out.data(), out.size());
    return out;
}

std::optional<std::string> signed_version(const signature& sig) {
    constexpr std::string_view field = "version:";
    std::optional<std::string> found;
    std::string_view rest = sig.trusted_comment;
    for (;;) {
        auto at = rest.find('\t');
        std::string_view part = rest.substr(0, at);
        // Fields are matched by prefix, so "timestamp:1\tversion:2.0.0" gives "2.0.0", and a bare
        // "version:" gives an empty string.
        if (part.substr(0, field.size()) == field) {
            if (found) {
                // Two versions in one comment bind to neither.
                return std::nullopt;
            }
            found = std::string(part.substr(field.size()));
        }
        if (at == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(at + 1);
    }
    return found;
}

std::optional<std::string> verify_comment(const public_key& key, const signature& sig) {
    if (!sodium_ready()) {
        return "the signature library could not start";
    }
    if (key.id != sig.id) {
        return "the release was signed with another key";
    }
    // The trusted comment is covered by the global signature; without this
    // check it could be swapped for another.
    std::string global(reinterpret_cast<const char*>(sig.sig.data()), sig.sig.size());
    global += sig.trusted_comment;
    if (crypto_sign_verify_detached(sig.global_sig.data(),
                                    reinterpret_cast<const unsigned char*>(global.data()),
                                    global.size(), key.key.data()) != 0) {
        return "the release's trusted comment does not match its signature";
    }
    return std::nullopt;
}

std::optional<std::string> verify(const public_key& key, const signature& sig,
                                  const std::array<unsigned char, 64>& digest,
                                  std::string_view message) {
    if (!sodium_ready()) {
        return "the signature library could not start";
    }
    // A signature by another key must never pass, even when that key's
    // signature happens to be well-formed.
    if (key.id != sig.id) {
        return "the release was signed with another key";
    }
    // The prehashed form checks the 64-byte digest and ignores message; the legacy form checks
    // message and ignores digest.
    int rc = sig.prehashed
                 ? crypto_sign_verify_detached(sig.sig.data(), digest.data(), digest.size(),
                                               key.key.data())
                 : crypto_sign_verify_detached(
                       sig.sig.data(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), key.key.data());
    if (rc != 0) {
        return "the release's signature does not match its contents";
    }
    // The comment is checked only after the file signature holds.
    return verify_comment(key, sig);
}

} // namespace shell::updater
