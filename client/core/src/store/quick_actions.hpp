#pragma once
// The ready-made actions that an entry's resource template allows: a command line to copy, a link to
// open, a secret to copy. Values placed into a command line are quoted for a POSIX shell, so a host or a
// user name can never add commands of its own; a value that begins with "-" would still be read as an
// option, so an action that would hold one is left out.
//
//   posix_shell_quote("deploy@10.0.0.5")  // deploy@10.0.0.5
//   posix_shell_quote("o'neil")           // 'o'\''neil'

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"
#include "json/record_mapping.hpp"
#include "records/snapshot.hpp"
#include "store/command_frame.hpp"

namespace quorvane {

struct QuickAction {
    std::string kind;  // copy_kubeconfig, kubectl_command, open_url, ssh_command, ssh_jump_command, copy_secret
    std::string label;
    std::string value;
    bool operator==(const QuickAction&) const = default;
};

// A non-empty word of letters, digits and _ . @ : - unchanged; any other in single quotes, an inner single
// quote written '\''.
std::string posix_shell_quote(std::string_view word);

std::vector<QuickAction> build_quick_actions(const json::JsonValue& data, const Template& resource_template,
                                             const Entry& entry);

// The entry's actions from the cached contour; "no synced data for profile {id}", "entry {id} not found",
// "resource {id} not found", "template not found". Runs on a locked, unlocked store.
CommandResult entry_quick_actions(const VaultStore& store, std::string_view profile_id, std::int64_t entry_id);

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<QuickAction> {
    static constexpr std::string_view name = "QuickAction";
    static constexpr auto members = std::tuple{
        field<&QuickAction::kind>("kind"),
        field<&QuickAction::label>("label"),
        field<&QuickAction::value>("value"),
    };
};

}  // namespace quorvane::json
