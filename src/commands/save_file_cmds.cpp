/*
 * Turns base64 text from the page into a file at a path the user picks. save_binary_file drives
 * the steps: decode, ask the chooser for a path, then replace the content, with the first failure
 * ending the command with its text. System errors travel as errno values inside the helpers and
 * become text only in write_failure. The replacement relies on its order, since owner, mode and
 * bytes must all be on the temporary file before the rename makes it visible under the target's
 * name.
 */
#include "commands/save_file_cmds.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "commands/command_texts.hpp"
#include "common/base64.hpp"
#include "common/private_file.hpp"
#include "common/random.hpp"
#include "common/text_pattern.hpp"

namespace quorvane {

namespace {

// The first 62 characters are letters and digits, and "+" and "/" come last;
// create_temporary_beside depends on that order.
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// What the strict decoder refused, for the page's message.
std::string base64_fault(std::string_view text) {
    // Checked first, because the padding count below only makes sense for whole groups of four:
    // "QQ=" is reported as length 3.
    if (text.size() % 4 != 0) return "invalid length " + std::to_string(text.size()) + " (not a multiple of 4)";
    std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    // Only the one or two "=" at the very end are skipped, so "Q===" is reported as invalid
    // padding at offset 1.
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        if (alphabet.find(text[i]) == std::string_view::npos) {
            if (text[i] == '=') return "invalid padding at offset " + std::to_string(i);
            return "invalid character at offset " + std::to_string(i);
        }
    }
    // Reached when length, characters and padding are all fine. In "QR==" the R stands for 010001,
    // and its low four bits belong to no byte, so they have to be zero as in "QQ==".
    return "non-zero trailing bits in the last character";
}

std::string system_reason(int error) { return std::strerror(error); }

std::unexpected<std::string> write_failure(int error) {
    return std::unexpected(fill_text(command_texts::cannot_write_file, {system_reason(error)}));
}

// Loops because write may take fewer bytes than it was given. Empty input succeeds without a
// single write and leaves an empty file.
bool write_all(int fd, ByteView bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        // Zero counts as failure too, otherwise the loop could spin without progress.
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// A fresh file beside the target that no one else made: created exclusively under a random name.
std::expected<std::pair<std::filesystem::path, int>, int> create_temporary_beside(const std::filesystem::path& target) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::array<std::uint8_t, 8> random{};
        if (!fill_random(random)) return std::unexpected(EIO);
        std::string suffix;
        // Modulo 62 keeps to letters and digits, so a "/" can never enter the file name.
        for (auto byte : random) suffix += alphabet[byte % 62];
        std::string name = ".";
        name.append(target.filename().string()).append(".").append(suffix).append(".part");
        auto temporary = target.parent_path() / name;
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return std::pair{temporary, fd};
        // Only a name already taken is worth another random suffix; any other error would just
        // repeat.
        if (errno != EEXIST) return std::unexpected(errno);
    }
    return std::unexpected(EEXIST);
}

}  // namespace

std::expected<Bytes, std::string> decode_base64_payload(std::string_view text) {
    if (auto bytes = decode_base64(text)) return std::move(*bytes);
    return std::unexpected(fill_text(command_texts::invalid_base64_payload, {base64_fault(text)}));
}

std::string proposed_file_name(std::string_view default_name) {
    std::size_t slash = default_name.find_last_of("/\\");
    std::string_view last = slash == std::string_view::npos ? default_name : default_name.substr(slash + 1);
    std::string name;
    for (char c : last)
        if (c != '\0') name += c;
    // Tested after NUL bytes are dropped, so a dot followed by NUL is caught as "." as well.
    if (name == "." || name == "..") return "";
    if (name.size() > 255) {
        std::size_t cut = 255;
        // Back to the start of a UTF-8 sequence, so that no character is cut in half.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name;
}

std::expected<void, std::string> replace_file_content(const std::filesystem::path& chosen, ByteView bytes) {
    std::error_code error;
    // A link is replaced by nothing: the real file behind it gets the new content.
    std::filesystem::path target = std::filesystem::weakly_canonical(chosen, error);
    if (error) target = chosen;
    struct stat old {};
    bool exists = ::stat(target.c_str(), &old) == 0;
    // Refused before a temporary file is created, so there is nothing to clean up.
    if (exists && S_ISDIR(old.st_mode)) return write_failure(EISDIR);

    auto temporary = create_temporary_beside(target);
    if (!temporary) return write_failure(temporary.error());
    auto [temporary_path, fd] = *temporary;
    FileDescriptor file(fd);
    // The reason is evaluated by the caller before unlink runs, so unlink cannot overwrite the
    // errno being reported.
    auto fail = [&](int reason) {
        ::unlink(temporary_path.c_str());
        return write_failure(reason);
    };
    if (exists) {
        // The owner first: changing it would clear set-id bits that the mode then restores.
        if (::fchown(file.get(), old.st_uid, old.st_gid) != 0) {
            // Not allowed for another user's file: the file becomes the saver's, as a fresh save would.
        }
        // The mask drops the file type and keeps permission, set-id and sticky bits: 0100644
        // becomes 0644.
        if (::fchmod(file.get(), old.st_mode & 07777) != 0) return fail(errno);
    }
    if (!write_all(file.get(), bytes)) return fail(errno != 0 ? errno : EIO);
    // Flushed before the rename, so that after a crash the final name does not point at data that
    // never reached the disk.
    if (::fsync(file.get()) != 0) return fail(errno);
    // Closing can still report a delayed write error, so it is checked while the old file is
    // intact.
    if (file.close() != 0) return fail(errno);
    if (::rename(temporary_path.c_str(), target.c_str()) != 0) return fail(errno);
    // Comes after the rename because the changed directory entry is what has to be flushed here.
    sync_directory(target.parent_path());
    return {};
}

CommandResult save_binary_file(std::string_view default_name, std::string_view data_b64,
                               const SavePathChooser& choose_path) {
    auto bytes = decode_base64_payload(data_b64);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto chosen = choose_path(proposed_file_name(default_name));
    // An empty optional from the chooser means the dialog was dismissed, and nothing has been
    // written by then.
    if (!chosen) return std::unexpected(std::string(command_texts::cancelled_by_user));
    if (auto written = replace_file_content(*chosen, *bytes); !written)
        return std::unexpected(std::move(written.error()));
    return json::JsonValue(nullptr);
}

}  // namespace quorvane
