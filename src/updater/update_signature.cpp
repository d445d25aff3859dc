/*
 * Parses a minisign public key and signature file into fixed-size arrays and checks a package
 * against them without holding the package in memory. `UpdateVerifier::start` does the parsing,
 * compares the key ids, checks the trusted comment and prepares one of two running hashes;
 * `update` feeds that hash and `finish` compares it with the signature. The calls have to come in
 * that order, with the package's bytes in file order, because the hash state is carried from one
 * call to the next. `verify_update_file` makes the same calls over a file on disk.
 */
#include "updater/update_signature.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "common/base64.hpp"
#include "common/private_file.hpp"
#include "common/text_pattern.hpp"
#include "updater/update_texts.hpp"

namespace quorvane {
namespace {

constexpr std::size_t key_id_size = 8;
// The files' own bounds: comments are short, so a longer text is no minisign file.
constexpr std::size_t max_file_text = 8 * 1024;
constexpr std::size_t read_piece = 64 * 1024;

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

struct PublicKey {
    std::array<std::uint8_t, key_id_size> key_id{};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

struct SignatureFile {
    bool legacy = false;
    std::array<std::uint8_t, key_id_size> key_id{};
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

// Takes its message from errno, so it has to be called straight after the failed system call,
// before another call can overwrite the value.
std::unexpected<std::string> read_failure() {
    auto detail = std::error_code(errno, std::system_category()).message();
    return std::unexpected(fill_text(update_texts::cannot_read_package, {detail}));
}

std::string_view trim_ascii_space(std::string_view text) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// The file's text from the setting's or the feed's base64, split into lines (a line's "\r" dropped);
// nothing when it is not base64, too long, or has text after the expected lines.
std::optional<std::vector<std::string>> file_lines(std::string_view base64_text, std::size_t line_count) {
    base64_text = trim_ascii_space(base64_text);
    // Base64 writes 3 bytes as 4 characters, so 8192 bytes encode to 10924 characters; the bound
    // works out at 10922 + 4 = 10926. Longer text is refused before it is decoded.
    if (base64_text.size() > max_file_text * 4 / 3 + 4) return std::nullopt;
    auto decoded = decode_base64(base64_text);
    if (!decoded) return std::nullopt;
    std::string_view text = as_text(*decoded);
    std::vector<std::string> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        // A last line without a newline gives npos: substr then takes all that is left, and the
        // step below empties the text, which ends the loop. A newline at the very end adds no
        // further line.
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Copied into a string, since the decoded bytes that the views point into are gone once
        // the function returns.
        lines.emplace_back(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    while (lines.size() > line_count && lines.back().empty()) lines.pop_back();
    // Surplus blank lines at the end are already gone, so "a\nb\n\n" passes as 2 lines. Callers
    // index the lines without a check of their own and rely on this exact count.
    if (lines.size() != line_count) return std::nullopt;
    return lines;
}

// A base64 line of exactly `size` bytes.
std::optional<Bytes> fixed_bytes(std::string_view line, std::size_t size) {
    auto bytes = decode_base64(line);
    if (!bytes || bytes->size() != size) return std::nullopt;
    return bytes;
}

// Takes N from the destination array and does no bounds check: the caller must have made sure that
// offset + N bytes exist, as the exact size asked of `fixed_bytes` does here.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const Bytes& bytes, std::size_t offset) {
    std::copy_n(bytes.begin() + std::ptrdiff_t(offset), N, out.begin());
}

std::optional<PublicKey> read_public_key(std::string_view base64_text) {
    auto lines = file_lines(base64_text, 2);
    if (!lines || !(*lines)[0].starts_with("untrusted comment:")) return std::nullopt;
    // The line holds 2 letters, 8 bytes of key id and the 32-byte key, 42 bytes in all, so the key
    // id is cut at offset 2 and the key at offset 10.
    auto bytes = fixed_bytes((*lines)[1], 2 + key_id_size + crypto_sign_PUBLICKEYBYTES);
    if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
    PublicKey key;
    copy_into(key.key_id, *bytes, 2);
    copy_into(key.key, *bytes, 2 + key_id_size);
    return key;
}

std::optional<SignatureFile> read_signature_file(std::string_view base64_text) {
    constexpr std::string_view trusted_prefix = "trusted comment: ";
    auto lines = file_lines(base64_text, 4);
    if (!lines || !(*lines)[0].starts_with("untrusted comment:") || !(*lines)[2].starts_with(trusted_prefix)) {
        return std::nullopt;
    }
    // 2 letters, 8 bytes of key id and the 64-byte signature make 74 bytes; the fourth line is a
    // bare 64-byte signature with neither letters nor id.
    auto bytes = fixed_bytes((*lines)[1], 2 + key_id_size + crypto_sign_BYTES);
    auto global = fixed_bytes((*lines)[3], crypto_sign_BYTES);
    if (!bytes || !global || (*bytes)[0] != 'E' || ((*bytes)[1] != 'D' && (*bytes)[1] != 'd')) return std::nullopt;
    SignatureFile file;
    file.legacy = (*bytes)[1] == 'd';
    copy_into(file.key_id, *bytes, 2);
    copy_into(file.signature, *bytes, 2 + key_id_size);
    // The prefix is cut off because the global signature is checked over the comment's text alone;
    // leaving it in would make every check fail.
    file.trusted_comment = (*lines)[2].substr(trusted_prefix.size());
    copy_into(file.global_signature, *global, 0);
    return file;
}

// The global signature covers the package's signature followed by the trusted comment.
bool trusted_comment_verifies(const SignatureFile& file, const PublicKey& key) {
    Bytes signed_bytes(file.signature.begin(), file.signature.end());
    signed_bytes.insert(signed_bytes.end(), file.trusted_comment.begin(), file.trusted_comment.end());
    // libsodium returns 0 for a signature that matches, hence the comparison.
    return crypto_sign_verify_detached(file.global_signature.data(), signed_bytes.data(), signed_bytes.size(),
                                       key.key.data()) == 0;
}

// S below the group order L, as Ed25519 requires of a signature's second half.
bool is_canonical_scalar(const std::uint8_t* s) {
    // Stored least significant byte first, like S itself, so the 0x10 at the end is the top byte.
    static constexpr std::array<std::uint8_t, 32> order = {
        0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
    // Goes from the top byte down, and the first byte that differs decides: a top byte of 0x0f is
    // below 0x10 and passes, 0x11 fails. If no byte differs, S equals L and is refused as well.
    for (std::size_t i = order.size(); i-- > 0;) {
        if (s[i] != order[i]) return s[i] < order[i];
    }
    return false;
}

// The Ed25519 check [S]B = R + [h]A with h = SHA-512(R ‖ A ‖ message) mod L, the hash fed in pieces so
// that a legacy signature needs no whole package in memory. R and A must be canonical points of the
// prime-order group, which every honestly made signature and key are.
bool legacy_signature_verifies(const std::array<std::uint8_t, crypto_sign_BYTES>& signature,
                               const std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES>& key,
                               crypto_hash_sha512_state& hash) {
    // The 64-byte signature is R in its first half and S in its second.
    const std::uint8_t* r = signature.data();
    const std::uint8_t* s = signature.data() + 32;
    if (!is_canonical_scalar(s) || crypto_core_ed25519_is_valid_point(r) != 1 ||
        crypto_core_ed25519_is_valid_point(key.data()) != 1) {
        return false;
    }
    std::array<std::uint8_t, crypto_hash_sha512_BYTES> digest{};
    std::array<std::uint8_t, crypto_core_ed25519_SCALARBYTES> h{};
    std::array<std::uint8_t, crypto_core_ed25519_BYTES> s_b{}, h_a{}, r_plus_h_a{};
    crypto_hash_sha512_final(&hash, digest.data());
    // SHA-512 gives 64 bytes; the multiplication takes a 32-byte scalar, so the digest is first
    // reduced modulo L.
    crypto_core_ed25519_scalar_reduce(h.data(), digest.data());
    // The noclamp forms use the scalars as they are. Clamping would change bits of S and h, and
    // the two sides would no longer agree for a good signature.
    if (crypto_scalarmult_ed25519_base_noclamp(s_b.data(), s) != 0) return false;
    if (crypto_scalarmult_ed25519_noclamp(h_a.data(), h.data(), key.data()) != 0) return false;
    if (crypto_core_ed25519_add(r_plus_h_a.data(), r, h_a.data()) != 0) return false;
    return sodium_memcmp(s_b.data(), r_plus_h_a.data(), s_b.size()) == 0;
}

}  // namespace

std::expected<UpdateVerifier, std::string> UpdateVerifier::start(std::string_view public_key,
                                                                 std::string_view signature) {
    // Comes before any other libsodium call. It returns 1 when the library is already initialised,
    // so only a negative result is a failure.
    if (sodium_init() < 0) return fail(update_texts::bad_signature);
    auto key = read_public_key(public_key);
    if (!key) return fail(update_texts::invalid_public_key);
    auto file = read_signature_file(signature);
    if (!file) return fail(update_texts::invalid_signature);
    if (file->key_id != key->key_id) return fail(update_texts::wrong_key_id);
    if (!trusted_comment_verifies(*file, *key)) return fail(update_texts::bad_trusted_comment);

    // The constructor is private, so callers can get a verifier only from here, after all the
    // checks above have passed.
    UpdateVerifier verifier;
    verifier.algorithm_ = file->legacy ? Algorithm::legacy : Algorithm::prehashed;
    verifier.key_ = key->key;
    verifier.signature_ = file->signature;
    if (file->legacy) {
        crypto_hash_sha512_init(&verifier.sha512_);
        // The legacy hash runs over R, the key and then the package, so these 64 bytes must go in
        // before `update` adds the first package byte.
        crypto_hash_sha512_update(&verifier.sha512_, verifier.signature_.data(), 32);
        crypto_hash_sha512_update(&verifier.sha512_, verifier.key_.data(), verifier.key_.size());
    } else {
        // No key, and a 64-byte result; the length given here must be the one `finish` asks for.
        crypto_generichash_init(&verifier.blake2b_, nullptr, 0, crypto_generichash_BYTES_MAX);
    }
    return verifier;
}

void UpdateVerifier::update(ByteView bytes) {
    if (finished_) return;
    if (algorithm_ == Algorithm::legacy) {
        crypto_hash_sha512_update(&sha512_, bytes.data(), bytes.size());
    } else {
        crypto_generichash_update(&blake2b_, bytes.data(), bytes.size());
    }
}

std::expected<void, std::string> UpdateVerifier::finish() {
    if (finished_) return fail(update_texts::bad_signature);
    // Set before the check, because finalising uses up the hash state. A second call fails even
    // after a success, and later `update` calls do nothing.
    finished_ = true;
    bool verified = false;
    if (algorithm_ == Algorithm::legacy) {
        verified = legacy_signature_verifies(signature_, key_, sha512_);
    } else {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash_final(&blake2b_, digest.data(), digest.size());
        // For "ED" the signed message is the 64-byte digest, not the package's own bytes.
        verified = crypto_sign_verify_detached(signature_.data(), digest.data(), digest.size(), key_.data()) == 0;
    }
    if (!verified) return fail(update_texts::bad_signature);
    return {};
}

std::expected<void, std::string> verify_update_file(const std::filesystem::path& path, std::string_view public_key,
                                                    std::string_view signature) {
    // Runs before the file is opened, so a malformed key or signature is reported even when the
    // package cannot be read.
    auto verifier = UpdateVerifier::start(public_key, signature);
    if (!verifier) return std::unexpected(std::move(verifier.error()));
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return read_failure();
    std::vector<std::uint8_t> piece(read_piece);
    while (true) {
        ssize_t got = ::read(file.get(), piece.data(), piece.size());
        // A read interrupted by a signal is not an error and is tried again; 0 means the end of
        // the file, and only then is the result asked for.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return read_failure();
        if (got == 0) break;
        verifier->update(ByteView(piece.data(), std::size_t(got)));
    }
    return verifier->finish();
}

}  // namespace quorvane
