#pragma once

// Minisign public keys and signatures, checked with libsodium. A release is
// only ever installed after `verify` passed for the bytes on disk, so a
// release server or a network path that an attacker controls cannot get
// code of its choosing run.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace shell::updater {

using key_id = std::array<unsigned char, 8>;

struct public_key {
    key_id id{};
    std::array<unsigned char, 32> key{};
};

struct signature {
    // True for the prehashed form "ED" (the signature covers the BLAKE2b-512
    // digest of the file); false for the legacy form "Ed" (the whole file).
    bool prehashed = true;
    key_id id{};
    std::array<unsigned char, 64> sig{};
    std::string trusted_comment;
    std::array<unsigned char, 64> global_sig{};
};

// Reads a public key: the base64 text of a minisign key file (a comment line
// and the key line), or the key line alone. Any thread; pure.
std::optional<public_key> parse_public_key(std::string_view text);

// Reads a signature: the base64 text of a minisign signature file, or the
// file's text itself. Any thread; pure.
std::optional<signature> parse_signature(std::string_view text);

// The running digest of a prehashed signature's message, fed as the bytes
// arrive so the file is never read twice or held in memory.
class prehash {
  public:
    prehash();
    ~prehash();
    prehash(const prehash&) = delete;
    prehash& operator=(const prehash&) = delete;
    void update(const void* data, std::size_t size);
    std::array<unsigned char, 64> finish();

  private:
    struct state;
    std::unique_ptr<state> m_state;
};

// The version that the trusted comment binds the signature to: the value of
// its one tab-separated "version:" field. Nothing when the comment has no
// such field, or more than one. Any thread; pure.
std::optional<std::string> signed_version(const signature& sig);

// Checks only the global signature over the signature and the trusted
// comment, which needs no file: answers nothing when the comment is the
// key holder's, else why not. Any thread; pure.
std::optional<std::string> verify_comment(const public_key& key, const signature& sig);

// Checks the signature against the key: equal key ids, the file's signature
// (over `digest` for the prehashed form, over `message` for the legacy one)
// and the global signature over the signature and the trusted comment.
// Answers nothing when it holds, else why not. Any thread; pure.
std::optional<std::string> verify(const public_key& key, const signature& sig,
                                  const std::array<unsigned char, 64>& digest,
                                  std::string_view message);

} // namespace shell::updater
