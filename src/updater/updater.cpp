/*
 * Looks up a release in the update feed and installs one over the program file. `check_for_update`
 * fetches the feed and returns a release or null; `install_update` takes such a release, downloads
 * its package to a temporary file while hashing it, checks the signature, unpacks the program
 * beside the old one and renames it into place. Both block the calling thread while the request
 * runs on a private event loop. Temporary files belong to `TemporaryFile` objects, so an early
 * return cleans up without code of its own.
 */
#include "updater/updater.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "common/base64.hpp"
#include "common/private_file.hpp"
#include "common/random.hpp"
#include "common/text_pattern.hpp"
#include "net/http_client.hpp"
#include "net/system_roots.hpp"
#include "updater/update_feed.hpp"
#include "updater/update_package.hpp"
#include "updater/update_signature.hpp"
#include "updater/update_texts.hpp"

#ifndef QUORVANE_UPDATE_FEED_URL
#define QUORVANE_UPDATE_FEED_URL ""
#endif
#ifndef QUORVANE_UPDATE_PUBLIC_KEY
#define QUORVANE_UPDATE_PUBLIC_KEY ""
#endif

namespace quorvane {
namespace {

using json::JsonValue;

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

std::unexpected<std::string> write_failure(const std::string& detail) {
    return std::unexpected(fill_text(update_texts::cannot_write_program, {detail}));
}

// Blocks the calling thread until the coroutine is done. `run` has to come before `get`: the loop
// has no other thread, so waiting on the future first would never end. An exception thrown in the
// coroutine comes out of `get`.
template <class T>
T run_on_own_loop(boost::asio::awaitable<T> work) {
    boost::asio::io_context loop;
    auto result = boost::asio::co_spawn(loop, std::move(work), boost::asio::use_future);
    loop.run();
    return result.get();
}

std::expected<HttpClient, std::string> update_http_client(const UpdaterSettings& settings,
                                                          std::chrono::milliseconds limit,
                                                          std::optional<std::size_t> body_limit) {
    // Roots given in the settings replace the system's, which are loaded only when none are given.
    auto roots = settings.roots ? settings.roots : load_system_roots();
    auto tls = build_verified_capture_tls_config(std::make_shared<VerifiedCapture>(VerifiedCapture{std::move(roots)}));
    if (!tls) return std::unexpected(tls.error().text());
    auto client = new_http_client({.tls = std::move(*tls),
                                   .total_limit = limit,
                                   .max_redirects = update_redirect_limit,
                                   .https_redirects_only = true,
                                   .body_limit = body_limit});
    if (!client) return std::unexpected(client.error().full_text());
    return std::move(*client);
}

// Holds the client by reference, so the caller must keep it alive until the coroutine ends; the
// request is taken by value and lives in the coroutine itself.
boost::asio::awaitable<std::expected<HttpReply, HttpFailure>> send_once(const HttpClient& client, HttpRequest request) {
    co_return co_await http_send(client, std::move(request));
}

// A temporary file in the program's folder, named so that a leftover is recognisable, created
// exclusively and never through a link.
struct TemporaryFile {
    std::filesystem::path path;
    int fd = -1;
    // While false, the destructor deletes the file at `path`. It is set once the path no longer
    // names a file that this object should remove.
    bool kept = false;

    TemporaryFile() = default;
    // A copy would close the same descriptor and delete the same path twice.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd >= 0) ::close(fd);
        if (!kept && !path.empty()) ::unlink(path.c_str());
    }
    // Sets `fd` to -1 before closing, so the destructor does not close the number again, even if
    // this close fails. The result matters to the caller, since a write error may show up only
    // here.
    int close() { return ::close(std::exchange(fd, -1)); }
};

// For a program /opt/quorvane and the kind "download" the name is /opt/.quorvane.download-
// followed by 16 hex digits from 8 random bytes. Staying in the program's folder keeps the file on
// the same file system, which the later rename needs.
std::expected<std::filesystem::path, std::string> temporary_name(const std::filesystem::path& program,
                                                                 std::string_view kind) {
    auto suffix = random_bytes(8);
    if (!suffix) return write_failure(suffix.error().text());
    std::string name = "." + program.filename().string() + "." + std::string(kind) + "-";
    static constexpr char digits[] = "0123456789abcdef";
    for (auto byte : *suffix) {
        // High half first: the byte 0xa7 becomes "a7".
        name += digits[byte >> 4];
        name += digits[byte & 15];
    }
    return program.parent_path() / name;
}

std::expected<void, std::string> open_temporary(TemporaryFile& file, const std::filesystem::path& program) {
    auto name = temporary_name(program, "download");
    if (!name) return std::unexpected(name.error());
    int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return write_failure(std::error_code(errno, std::generic_category()).message());
    // Set only after the open has succeeded. With O_EXCL that means this call created the file, so
    // the destructor cannot delete one that was already there.
    file.path = std::move(*name);
    file.fd = fd;
    return {};
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // May take fewer bytes than offered; the loop goes on with the rest until nothing is left.
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return write_failure(std::error_code(errno, std::generic_category()).message());
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Downloads the package into `archive`, feeding the verifier and the page's progress as it comes.
std::expected<void, std::string> download_package(const UpdaterSettings& settings, const UpdateRelease& release,
                                                  std::chrono::milliseconds limit, UpdateVerifier& verifier,
                                                  TemporaryFile& archive, const UpdateEventSink& on_event) {
    auto client = update_http_client(settings, limit, std::nullopt);
    if (!client) return std::unexpected(client.error());
    std::optional<std::string> refusal;  // the updater's own reason to stop, shown instead of the client's
    std::uint64_t received = 0;
    bool started = false;
    // The callbacks capture this function's locals by reference. That holds because
    // `run_on_own_loop` returns only when the request is over.
    HttpBodySink sink{
        .start = [&](std::optional<std::uint64_t> announced) -> std::expected<void, std::string> {
            // A size that equals the limit passes. A reply that announces none is let through here
            // and stopped by the count in `write`.
            if (announced && *announced > settings.max_package_bytes) {
                refusal = std::string(package_too_large_text);
                return fail(*refusal);
            }
            started = true;
            on_event(JsonValue{{"event", "Started"},
                               {"data", {{"contentLength", announced ? JsonValue(*announced) : JsonValue(nullptr)}}}});
            return {};
        },
        .write = [&](std::string_view piece) -> std::expected<void, std::string> {
            // Counted before the piece is written, so the piece that crosses the limit reaches
            // neither the disk nor the hash.
            received += piece.size();
            if (received > settings.max_package_bytes) {
                refusal = std::string(package_too_large_text);
                return fail(*refusal);
            }
            if (auto written = write_all(archive.fd, piece); !written) {
                refusal = written.error();
                return fail(*refusal);
            }
            // Gets the same bytes in the same order as the archive file, which lets the signature
            // be checked later without reading the file again.
            verifier.update(as_bytes(piece));
            // Carries the size of this piece, not the total so far; the receiver has to add them
            // up.
            on_event(JsonValue{{"event", "Progress"}, {"data", {{"chunkLength", piece.size()}}}});
            return {};
        }};
    HttpRequest request{.method = "GET",
                        .url = release.url,
                        .read_body_for = [](std::uint16_t status) { return status == 200; },
                        .body_sink = std::move(sink)};
    auto reply = run_on_own_loop(send_once(*client, std::move(request)));
    if (refusal) return std::unexpected(*refusal);
    if (!reply) return std::unexpected(reply.error().full_text());
    if (reply->status != 200) return std::unexpected(fill_text(package_status_text, {std::to_string(reply->status)}));
    // Covers a 200 reply for which the sink's `start` was not called, so a successful download has
    // a "Started" event in every case.
    if (!started) on_event(JsonValue{{"event", "Started"}, {"data", {{"contentLength", 0}}}});
    return {};
}

// Renames the verified new program over the old one and makes the rename durable.
std::expected<void, std::string> replace_program(const std::filesystem::path& fresh,
                                                 const std::filesystem::path& program) {
    // Swaps the file in one step: the path names either the old program or the new one, never a
    // half-written file. The running process keeps the old file open and is not disturbed.
    if (::rename(fresh.c_str(), program.c_str()) != 0) {
        return write_failure(std::error_code(errno, std::generic_category()).message());
    }
    sync_directory(program.parent_path());
    return {};
}

}  // namespace

std::optional<std::filesystem::path> running_program_path() {
    std::error_code error;
    // On Linux this link names the running executable. Once that file has been replaced, the
    // link's text ends in " (deleted)", so the path has to be read before an update is installed.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path;
}

UpdaterSettings built_in_updater_settings(std::filesystem::path program, std::string current_version) {
    UpdaterSettings settings;
    settings.feed_url = QUORVANE_UPDATE_FEED_URL;
    settings.public_key = QUORVANE_UPDATE_PUBLIC_KEY;
    // Needs both values: without a feed there is nothing to fetch, and without a key no package
    // could be verified.
    settings.enabled = !settings.feed_url.empty() && !settings.public_key.empty();
    settings.current_version = std::move(current_version);
    settings.program = std::move(program);
    return settings;
}

std::expected<std::shared_ptr<const UpdateRelease>, std::string> check_for_update(const UpdaterSettings& settings,
                                                                                  std::chrono::milliseconds limit) {
    // Null is a success that means no update to offer, here because the updater is off; errors
    // come back as text.
    if (!settings.enabled) return nullptr;
    if (!is_https_address(settings.feed_url)) return fail(feed_not_https_text);
    auto client = update_http_client(settings, limit, max_update_feed_bytes);
    if (!client) return std::unexpected(client.error());
    HttpRequest request{.method = "GET",
                        .url = settings.feed_url,
                        .headers = {{"Accept", "application/json", false}},
                        .read_body_for = [](std::uint16_t status) { return status >= 200 && status <= 299; }};
    auto reply = run_on_own_loop(send_once(*client, std::move(request)));
    if (!reply) return std::unexpected(reply.error().full_text());
    if (reply->body_over_limit) return fail(update_texts::invalid_release);
    auto release = read_update_feed(reply->status, reply->body, settings.current_version, update_platform_key());
    if (!release) return std::unexpected(release.error());
    // The result has two layers: an error was handled above, and an empty value inside a success
    // means the feed offers nothing, which becomes null.
    if (!*release) return nullptr;
    return std::make_shared<const UpdateRelease>(std::move(**release));
}

JsonValue update_offer_json(const UpdateRelease& release, std::uint32_t rid, std::string_view current_version) {
    return JsonValue{{"rid", rid},
                     {"currentVersion", std::string(current_version)},
                     {"version", release.version},
                     {"date", release.date},
                     {"body", release.body},
                     {"rawJson", JsonValue::parse(release.raw_json, nullptr, false)}};
}

std::expected<void, std::string> install_update(const UpdaterSettings& settings, const UpdateRelease& release,
                                                std::chrono::milliseconds limit, const UpdateEventSink& on_event) {
    if (!settings.enabled) return fail(updater_disabled_text);
    // The signature and the key are checked before a byte is downloaded.
    auto verifier = UpdateVerifier::start(settings.public_key, release.signature);
    if (!verifier) return std::unexpected(verifier.error());

    // Never marked as kept, so the downloaded archive is deleted on every way out, success
    // included.
    TemporaryFile archive;
    if (auto opened = open_temporary(archive, settings.program); !opened) return opened;
    if (auto downloaded = download_package(settings, release, limit, *verifier, archive, on_event); !downloaded) {
        return downloaded;
    }
    // Closed before the unpacker opens the file by its path, so a late write error stops the
    // update here.
    if (archive.close() != 0) return write_failure(std::error_code(errno, std::generic_category()).message());
    // Must stay ahead of the unpacking: the archive is parsed only after its signature has
    // matched.
    if (auto verified = verifier->finish(); !verified) return verified;

    auto fresh_name = temporary_name(settings.program, "new");
    if (!fresh_name) return std::unexpected(fresh_name.error());
    TemporaryFile fresh;
    // Only the name is set. `extract_update_binary` creates the file itself and requires that it
    // does not exist yet, so `fd` stays -1 and the destructor has nothing to close.
    fresh.path = *fresh_name;
    if (auto extracted = extract_update_binary(archive.path, fresh.path); !extracted) {
        fresh.kept = true;  // the unpacker leaves nothing behind, and nothing of another's is removed
        return extracted;
    }
    // If the rename fails, `kept` is still false and the unpacked program is deleted, while the
    // old one stays in place.
    if (auto replaced = replace_program(fresh.path, settings.program); !replaced) return replaced;
    fresh.kept = true;  // it is the program now
    on_event(JsonValue{{"event", "Finished"}});
    return {};
}

}  // namespace quorvane
