/*
 * Decodes minisign keys and signatures into fixed-size fields and checks a file against them. The
 * decode functions undo an outer Base64 layer and pass the text to the parse functions, which
 * split it with lines_of, check the layout and copy the bytes out, so results do not depend on the
 * input text. A caller feeds the file to a Prehash while it arrives, calls finish, and gives the
 * digest with key and signature to verify. The trusted comment may be relied on only after verify
 * succeeds.
 */
#include "framework/updater/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace qf::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
    // sodium_init answers 0 the first time, 1 when already done and -1 on failure. The static runs
    // it once, even with several threads.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Lines split at "\n" with a "\r" before it dropped. A final line break is allowed; an empty line
// in between or after it is not.
Result<std::vector<std::string_view>> lines_of(std::string_view text, std::size_t count, const char* what) {
    // The views point into text, which must outlive them. "a\r\nb\n" gives "a" and "b"; "a\n\n"
    // gives "a" and an empty line, which is refused below.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    if (lines.size() != count) return Status::error(std::string(what) + ": expected " + std::to_string(count) + " lines");
    // A "\r" still present here stood inside a line, as in "a\rb", since only one at the end was
    // removed.
    for (auto line : lines)
        if (line.empty() || line.find('\r') != std::string_view::npos)
            return Status::error(std::string(what) + ": malformed line");
    return lines;
}

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
    if (!sodium_ready()) return Status::error("libsodium failed to initialise");
    if (text.empty() || text.size() % 4 != 0) return Status::error("invalid Base64");
    // Four characters hold at most three bytes, so this is an upper bound: "TQ==" gets 3 bytes of
    // room and len comes back as 1.
    std::string out(text.size() / 4 * 3, '\0');
    std::size_t len = 0;
    const char* end = nullptr;
    // With an end pointer given, libsodium stops at a foreign character without failing, so end
    // must also be compared with the end of the text. The null argument means that no characters
    // are skipped.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return Status::error("invalid Base64");
    out.resize(len);
    return out;
}

std::string base64_encode(std::string_view bytes) {
    (void)sodium_ready();
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts a closing zero byte, which is cut here: one input byte needs 5
    // bytes of room and yields 4 characters.
    out.resize(std::strlen(out.c_str()));
    return out;
}

Result<PublicKey> parse_public_key_file(std::string_view text) {
    auto lines = lines_of(text, 2, "public key");
    if (!lines) return Status::error(lines.message());
    if (lines.value()[0].substr(0, kUntrusted.size()) != kUntrusted)
        return Status::error("public key: the first line is not an untrusted comment");
    auto raw = base64_decode(lines.value()[1]);
    if (!raw) return Status::error("public key: " + raw.message());
    const auto& b = raw.value();
    // 42 bytes: the algorithm in 0-1, the key id in 2-9 and the key in 10-41. The exact length
    // keeps the copies below in bounds.
    if (b.size() != 2 + 8 + 32) return Status::error("public key: wrong length");
    // A key is marked "Ed" for both kinds of signature; "ED" appears only in signatures.
    if (b[0] != 'E' || b[1] != 'd') return Status::error("public key: unsupported algorithm");
    PublicKey key;
    std::memcpy(key.key_id.data(), b.data() + 2, 8);
    std::memcpy(key.key.data(), b.data() + 10, 32);
    return key;
}

// Base64 is undone twice: here for the whole file, then in parse_public_key_file for its second
// line.
Result<PublicKey> decode_public_key(std::string_view setting) {
    auto file = base64_decode(setting);
    if (!file) return Status::error("public key: " + file.message());
    return parse_public_key_file(file.value());
}

Result<Signature> parse_signature_file(std::string_view text) {
    auto lines = lines_of(text, 4, "signature");
    if (!lines) return Status::error(lines.message());
    const auto& l = lines.value();
    if (l[0].substr(0, kUntrusted.size()) != kUntrusted)
        return Status::error("signature: the first line is not an untrusted comment");
    if (l[2].substr(0, kTrusted.size()) != kTrusted)
        return Status::error("signature: the third line is not a trusted comment");
    auto raw = base64_decode(l[1]);
    if (!raw) return Status::error("signature: " + raw.message());
    const auto& b = raw.value();
    // 74 bytes: the algorithm in 0-1, the key id in 2-9 and the signature in 10-73.
    if (b.size() != 2 + 8 + 64) return Status::error("signature: wrong length");
    Signature sig;
    if (b[0] == 'E' && b[1] == 'd')
        sig.algorithm = Algorithm::Ed25519;
    else if (b[0] == 'E' && b[1] == 'D')
        sig.algorithm = Algorithm::PrehashedEd25519;
    else
        return Status::error("signature: unsupported algorithm");
    std::memcpy(sig.key_id.data(), b.data() + 2, 8);
    std::memcpy(sig.signature.data(), b.data() + 10, 64);
    // The prefix is dropped because the global signature covers only the text after it; verify
    // would fail with the prefix kept.
    sig.trusted_comment = std::string(l[2].substr(kTrusted.size()));
    auto global = base64_decode(l[3]);
    if (!global) return Status::error("signature: global signature: " + global.message());
    if (global.value().size() != 64) return Status::error("signature: global signature: wrong length");
    std::memcpy(sig.global_signature.data(), global.value().data(), 64);
    return sig;
}

Result<Signature> decode_signature(std::string_view encoded) {
    auto file = base64_decode(encoded);
    if (!file) return Status::error("signature: " + file.message());
    return parse_signature_file(file.value());
}

Prehash::Prehash() {
    (void)sodium_ready();
    // No key is used, and the 64 bytes asked for here must match the length finish asks for.
    crypto_generichash_init(&state_, nullptr, 0, 64);
}

void Prehash::update(std::string_view bytes) {
    crypto_generichash_update(&state_,
                              reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Call this once, after the last update; the state cannot take more data afterwards.
std::array<std::uint8_t, 64> Prehash::finish() {
    std::array<std::uint8_t, 64> out{};
    crypto_generichash_final(&state_, out.data(), out.size());
    return out;
}

Status verify(const PublicKey& key, const Signature& sig, const std::array<std::uint8_t, 64>& prehash,
              std::string_view file_bytes) {
    if (!sodium_ready()) return Status::error("libsodium failed to initialise");
    // Another key would fail the signature check below as well; comparing the ids first gives a
    // clearer reason.
    if (sodium_memcmp(key.key_id.data(), sig.key_id.data(), key.key_id.size()) != 0)
        return Status::error("the signature was made with another key");
    const unsigned char* message = reinterpret_cast<const unsigned char*>(file_bytes.data());
    std::size_t message_len = file_bytes.size();
    // Only one input counts: with "ED" file_bytes is ignored and may be empty, with "Ed" prehash
    // is ignored.
    if (sig.algorithm == Algorithm::PrehashedEd25519) {
        message = prehash.data();
        message_len = prehash.size();
    }
    if (crypto_sign_verify_detached(sig.signature.data(), message, message_len, key.key.data()) != 0)
        return Status::error("the file's signature does not verify");
    // The signed message is the 64 raw signature bytes followed by the comment, so a 60-byte
    // comment makes 124 bytes. This ties the comment to this signature: one taken from another
    // release does not verify.
    std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
    global += sig.trusted_comment;
    if (crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                    global.size(), key.key.data()) != 0)
        return Status::error("the trusted comment's signature does not verify");
    return {};
}

}  // namespace qf::minisign
