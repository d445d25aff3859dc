/*
 * Checks a link and hands it to an injected launcher. open_link passes on the serialised form that
 * check_link_scheme returns, not the text it was given, so the launcher receives exactly what was
 * checked.
 */
#include "store/link_opening.hpp"

#include <algorithm>

#include "common/text_pattern.hpp"
#include "net/url.hpp"
#include "store/store_command_texts.hpp"

namespace quorvane {

std::expected<std::string, std::string> check_link_scheme(std::string_view link) {
    auto url = parse_url(link);
    if (!url) return std::unexpected(std::string(store_command_texts::invalid_url));
    const std::string& scheme = url->scheme;
    bool allowed = scheme == "http" || scheme == "https" || scheme == "ldap" || scheme == "ldaps";
    // The host is optional and may also be present but empty; both cases are refused with the same
    // message as a foreign scheme.
    if (!allowed || !url->host || url->host->empty()) {
        return std::unexpected(std::string(store_command_texts::link_scheme_refused));
    }
    std::string serialised = url->href();
    // The serialiser percent-encodes these; a link that kept one would be refused rather than passed on.
    bool clean = std::none_of(serialised.begin(), serialised.end(),
                              [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
    if (!clean) return std::unexpected(std::string(store_command_texts::invalid_url));
    return serialised;
}

CommandResult open_link(std::string_view link, const LinkLauncher& launch) {
    auto checked = check_link_scheme(link);
    if (!checked) return std::unexpected(std::move(checked.error()));
    // launch must hold a callable: an empty std::function throws when called.
    if (auto opened = launch(*checked); !opened) {
        return std::unexpected(fill_text(store_command_texts::cannot_open_url, {opened.error()}));
    }
    return json::JsonValue(nullptr);
}

}  // namespace quorvane
