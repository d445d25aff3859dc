#pragma once
// The team members (contact cards) of a local profile's projects. Only the name is checked and trimmed;
// role, email and telegram are kept as received. Run under the store lock held by the caller.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "records/users_projects.hpp"
#include "store/store_error.hpp"
#include "vault/vault_store.hpp"

namespace quorvane {

struct MemberFields {
    std::string name;
    std::string role;
    std::string email;
    std::string telegram;
};

// The project must exist, for an update too; an update keeps the member in its own project and is not
// tested for duplicates; a new member's name must be free within its project.
std::expected<TeamMember, StoreError> save_local_member(VaultStore& store, std::string_view profile_id,
                                                        std::optional<std::int64_t> member_id, std::int64_t project_id,
                                                        const MemberFields& fields);

std::expected<void, StoreError> delete_local_member(VaultStore& store, std::string_view profile_id,
                                                    std::int64_t member_id);

}  // namespace quorvane
