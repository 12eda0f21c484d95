#pragma once
// Minisign public keys and signatures, checked with libsodium: the key id must match, the file
// signature (Ed25519 over the file, or over its BLAKE2b-512 for "ED") and the global signature
// over the signature and its trusted comment must both verify.

#include "framework/status.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qf::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

enum class Algorithm { Ed25519, PrehashedEd25519 };  // "Ed", "ED"

struct Signature {
    Algorithm algorithm = Algorithm::Ed25519;
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// Strict standard Base64 (padding required, no white space, no trailing bits).
Result<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

// The text of a minisign key file: an untrusted comment line and the key line.
Result<PublicKey> parse_public_key_file(std::string_view text);
// The setting's form: Base64 of that file.
Result<PublicKey> decode_public_key(std::string_view setting);

// The four-line signature file.
Result<Signature> parse_signature_file(std::string_view text);
// The update feed's form: Base64 of that file.
Result<Signature> decode_signature(std::string_view encoded);

// BLAKE2b-512, fed piece by piece while a file is written.
class Prehash {
public:
    Prehash();
    void update(std::string_view bytes);
    std::array<std::uint8_t, 64> finish();

private:
    crypto_generichash_state state_;
};

// Checks a signature against the key. For "Ed" the whole file is needed (file_bytes); for "ED"
// only its BLAKE2b-512 (prehash). The trusted comment is returned for the caller to judge.
Status verify(const PublicKey& key, const Signature& sig, const std::array<std::uint8_t, 64>& prehash,
              std::string_view file_bytes);

}  // namespace qf::minisign
