#pragma once
// The update package: a gzip-compressed tar archive (ustar, GNU or pax headers) holding one regular file,
// the new program "quorvane", and nothing else.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace quorvane {

// The archive may expand to at most this many bytes, headers included.
inline constexpr std::uint64_t max_update_expansion = 256ull * 1024 * 1024;

// Unpacks the program of `archive` to `destination`, which must not exist: it is created exclusively
// (0600 while it is written, never through a link), then made 0755 and flushed to stable storage. Both
// files are read and written in pieces. On any failure nothing is left at `destination`.
std::expected<void, std::string> extract_update_binary(const std::filesystem::path& archive,
                                                       const std::filesystem::path& destination);

}  // namespace quorvane
