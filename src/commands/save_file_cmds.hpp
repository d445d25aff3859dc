#pragma once
// Saving bytes the page produced to a file the user picks in the system's save dialog. The bytes are
// decoded before any dialog opens; the file is written beside its final name and renamed over it, so that
// a failed write never leaves half a file.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.hpp"
#include "store/command_frame.hpp"

namespace quorvane {

// Strict standard base64 with its padding; "invalid base64 payload: " and what is wrong.
std::expected<Bytes, std::string> decode_base64_payload(std::string_view text);

// The name the dialog proposes: the last component of the page's name ("../../x" → "x"), without NUL
// bytes, at most 255 bytes (cut at a character boundary); "." and ".." propose nothing.
std::string proposed_file_name(std::string_view default_name);

// Replaces the file's whole content: a link is followed to the real file, whose mode bits (and owner, where
// allowed) the new content keeps; a new file gets 0666 less the umask. The bytes go to a temporary file in
// the same folder, flushed, renamed over the target, and the folder flushed. "cannot write file: " and the
// system's reason; the target is then as it was and the temporary file is gone.
std::expected<void, std::string> replace_file_content(const std::filesystem::path& chosen, ByteView bytes);

using SavePathChooser = std::function<std::optional<std::filesystem::path>(std::string_view proposed_name)>;

// null once written; "invalid base64 payload: …" (no dialog), "отменено пользователем", "cannot write file: …".
CommandResult save_binary_file(std::string_view default_name, std::string_view data_b64,
                               const SavePathChooser& choose_path);

}  // namespace quorvane
