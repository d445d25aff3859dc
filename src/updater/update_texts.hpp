/*
 * Holds the updater's error texts as compile-time constants, gathered once more in the array
 * `all`. Texts with a part in braces are templates that the code completes with `fill_text` before
 * returning them; the others are returned as they stand. A new text has to be added to the array
 * too, since the compiler does not notice one that is left out.
 */
#pragma once
// The updater's error texts as the page receives them, word for word; "{…}" marks a variable part.

#include <array>
#include <string_view>

namespace quorvane::update_texts {

// The operations themselves.
inline constexpr std::string_view updater_disabled = "updater is disabled in this build";
inline constexpr std::string_view feed_not_https = "the update feed address is not an HTTPS address";
inline constexpr std::string_view package_too_large_download = "the update package is larger than 256 MiB";
// With 404 filled in, the text ends in "HTTP 404".
inline constexpr std::string_view package_status = "the update package could not be downloaded: HTTP {status}";
inline constexpr std::string_view install_running = "an update is already being installed";

// Reading the release feed.
inline constexpr std::string_view invalid_release = "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view url_not_set = "the `url` field was not set on the updater response";
inline constexpr std::string_view signature_not_set = "the `signature` field was not set on the updater response";
inline constexpr std::string_view url_not_https = "the update package address is not an HTTPS address";

// Checking the package's signature.
inline constexpr std::string_view invalid_public_key = "the updater's public key is not a minisign public key";
inline constexpr std::string_view invalid_signature = "the update signature is not a minisign signature";
// Returned when the key ids of the two files differ, before any signature is computed.
inline constexpr std::string_view wrong_key_id = "the update was signed with another key";
// Also returned when libsodium cannot be initialised or when `finish` is called a second time, so
// it does not always mean that the bytes differ.
inline constexpr std::string_view bad_signature = "the update package does not match its signature";
inline constexpr std::string_view bad_trusted_comment = "the update signature's trusted comment does not verify";

// Unpacking the package.
inline constexpr std::string_view cannot_read_package = "cannot read the update package: {detail}";
inline constexpr std::string_view not_an_archive = "the update package is not a gzip tar archive";
inline constexpr std::string_view not_one_program =
    "the update package must hold one regular file named quorvane and nothing else";
inline constexpr std::string_view unsafe_entry = "the update package holds an unsafe entry";
inline constexpr std::string_view empty_program = "the update package's program is empty";
// About the unpacked size, where `package_too_large_download` is about the download. The figure is
// written out and must follow `max_update_expansion`, 256 * 1024 * 1024 bytes, if that changes.
inline constexpr std::string_view package_too_large = "the update package expands past 256 MiB";
// The detail is the system's message for a failed open, write, close or rename, or the error text
// of the random bytes needed for a temporary name.
inline constexpr std::string_view cannot_write_program = "cannot write the update: {detail}";

// Every text above reaches the page, which has a row for each.
inline constexpr std::array all = {updater_disabled,   feed_not_https,      package_too_large_download,
                                   package_status,     install_running,     invalid_release,
                                   url_not_set,        signature_not_set,   url_not_https,
                                   invalid_public_key, invalid_signature,   wrong_key_id,
                                   bad_signature,      bad_trusted_comment, cannot_read_package,
                                   not_an_archive,     not_one_program,     unsafe_entry,
                                   empty_program,      package_too_large,   cannot_write_program};

}  // namespace quorvane::update_texts
