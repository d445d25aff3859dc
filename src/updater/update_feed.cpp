/*
 * Turns the update server's reply into a release to offer, nothing, or an error text.
 * read_update_feed checks the status and size, parses the JSON, picks the part that describes this
 * platform's package, and compares versions last. A malformed feed is therefore an error even when
 * its release is not newer than the running one.
 */
#include "updater/update_feed.hpp"

#include "json/pull_reader.hpp"
#include "net/url.hpp"
#include "updater/update_texts.hpp"

namespace quorvane {
namespace {

using json::JsonValue;
using FeedResult = std::expected<std::optional<UpdateRelease>, std::string>;

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// One decimal part: "0", or digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> parse_version_part(std::string_view text) {
    // An empty part also covers texts such as "1..3" or "1.2.", where nothing stands beside a dot.
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently: after
        // 1844674407370955161 a last digit of 5 still fits 64 bits, a 6 does not.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// A member that must be text when present: absent or null reads as empty, another kind as no text.
std::optional<std::string> optional_text(const JsonValue& object, const char* name) {
    auto member = object.find(name);
    if (member == object.end() || member->is_null()) return std::string();
    if (!member->is_string()) return std::nullopt;
    return member->get<std::string>();
}

// Where the package is described: this platform's entry of "platforms" when there is one, else the
// document itself.
const JsonValue* package_entry(const JsonValue& feed, std::string_view platform_key) {
    // The result points into `feed`, which must outlive it. Null means a malformed feed:
    // "platforms" or this platform's entry is there but is not an object.
    auto platforms = feed.find("platforms");
    if (platforms == feed.end() || platforms->is_null()) return &feed;
    if (!platforms->is_object()) return nullptr;
    auto entry = platforms->find(std::string(platform_key));
    if (entry == platforms->end()) return &feed;
    return entry->is_object() ? &*entry : nullptr;
}

}  // namespace

bool is_https_address(std::string_view text) {
    auto url = parse_url(text);
    return url && url->scheme == "https" && url->host && !url->host->empty();
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    auto first_dot = text.find('.');
    if (first_dot == std::string_view::npos) return std::nullopt;
    auto second_dot = text.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos) return std::nullopt;
    auto major = parse_version_part(text.substr(0, first_dot));
    auto minor = parse_version_part(text.substr(first_dot + 1, second_dot - first_dot - 1));
    auto patch = parse_version_part(text.substr(second_dot + 1));
    if (!major || !minor || !patch) return std::nullopt;
    return SemanticVersion{*major, *minor, *patch};
}

std::string_view update_platform_key() {
#if defined(__linux__) && defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__linux__) && defined(__i386__)
    return "linux-i686";
#else
#error "no update platform key for this target"
#endif
}

FeedResult read_update_feed(std::uint16_t status, std::string_view body, std::string_view current_version,
                            std::string_view platform_key) {
    // Must come before the parsing: 204 lies within the accepted range but has no body to read.
    if (status == 204) return std::nullopt;
    if (status < 200 || status > 299 || body.size() > max_update_feed_bytes) return fail(update_texts::invalid_release);

    json::PullReader reader(body);
    auto feed = reader.read_value();
    // Text left over after the first JSON value makes the whole reply invalid.
    if (!feed || !reader.end_of_text() || !feed->is_object()) return fail(update_texts::invalid_release);

    auto version_member = feed->find("version");
    if (version_member == feed->end() || !version_member->is_string()) return fail(update_texts::invalid_release);
    auto version_text = version_member->get<std::string>();
    auto offered = parse_semantic_version(version_text);
    auto running = parse_semantic_version(current_version);
    auto notes = optional_text(*feed, "notes");
    auto date = optional_text(*feed, "pub_date");
    const JsonValue* entry = package_entry(*feed, platform_key);
    if (!offered || !running || !notes || !date || entry == nullptr) return fail(update_texts::invalid_release);

    auto url = optional_text(*entry, "url");
    auto signature = optional_text(*entry, "signature");
    if (!url || !signature) return fail(update_texts::invalid_release);
    // An absent, null or empty address arrives here as empty text and gets its own message, as
    // does the signature; a member of another kind was refused above.
    if (url->empty()) return fail(update_texts::url_not_set);
    if (signature->empty()) return fail(update_texts::signature_not_set);
    if (!is_https_address(*url)) return fail(update_texts::url_not_https);

    // Parts compare as numbers from major to patch, so 1.10.0 is newer than 1.9.0. An equal
    // version is not offered either.
    if (*offered <= *running) return std::nullopt;
    return UpdateRelease{.version = std::move(version_text),
                         .date = std::move(*date),
                         .body = std::move(*notes),
                         .url = std::move(*url),
                         .signature = std::move(*signature),
                         .raw_json = std::string(body)};
}

}  // namespace quorvane
