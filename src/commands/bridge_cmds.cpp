#include "commands/bridge_cmds.hpp"

#include "commands/command_texts.hpp"
#include "common/private_file.hpp"
#include "common/unicode_trim.hpp"
#include "common/utf8.hpp"

namespace quorvane {

namespace {

constexpr std::uint16_t bridge_port = 39627;
constexpr std::string_view bridge_token_file = "bridge_token";

CommandResult not_ready() { return std::unexpected(std::string(command_texts::bridge_not_ready)); }

}  // namespace

CommandResult bridge_settings(const std::expected<std::filesystem::path, std::string>& data_dir,
                              const std::function<bool(std::string_view token)>& bridge_serves) {
    if (!data_dir) return std::unexpected(data_dir.error());
    // Bounded: the name may stand for a folder, a device or an endless pipe.
    auto bytes = read_file_up_to(*data_dir / bridge_token_file, bridge_token_file_limit);
    if (!bytes) return not_ready();
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (find_invalid_utf8(text)) return not_ready();
    std::string_view token = trim_unicode_whitespace(text);
    // A blank file, or a token the bridge does not serve, would pair the extension with nothing.
    if (token.empty() || !bridge_serves(token)) return not_ready();
    return json::JsonValue{{"port", bridge_port}, {"token", std::string(token)}};
}

}  // namespace quorvane
