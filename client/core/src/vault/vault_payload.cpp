/*
 * Converts the payload and a few of its records to and from JSON, driven by the member tables in
 * the header; no member is named here.
 */
#include "vault/vault_payload.hpp"

#include "common/utf8.hpp"

namespace quorvane {

bool profile_is_local(const Profile& profile) { return profile.kind == ProfileKind::local; }

std::expected<std::string, VaultError> serialize_vault_data(const VaultData& data, std::size_t expected_size) {
    std::string text;
    // Room made up front spares copying a growing text that holds passwords. A hint of 1600
    // reserves 1600 + 100 + 4096 = 5796 bytes; zero reserves nothing.
    if (expected_size > 0) text.reserve(expected_size + expected_size / 16 + 4096);
    json::write_text(text, data);
    // Checked on the finished text, so the reported byte is an offset into the JSON, not into the
    // offending member.
    if (auto bad = find_invalid_utf8(text)) {
        return std::unexpected(VaultError::corrupt("a stored text is not valid UTF-8 at byte " + std::to_string(*bad) +
                                                   " of the payload"));
    }
    return text;
}

std::expected<VaultData, json::JsonError> read_vault_data(std::string_view text) {
    return json::read_text<VaultData>(text, json::ReadOptions{.max_depth = vault_payload_max_depth});
}

json::JsonValue personal_account_to_value(const PersonalAccount& account) { return json::write_value(account); }

json::JsonValue profile_kind_to_value(ProfileKind kind) { return json::write_value(kind); }

std::expected<Receipt, json::JsonError> receipt_from_json_value(const json::JsonValue& value) {
    return json::read_value<Receipt>(value);
}

std::expected<LocalReceipt, json::JsonError> local_receipt_from_json_value(const json::JsonValue& value) {
    return json::read_value<LocalReceipt>(value);
}

}  // namespace quorvane
