/*
 * Keeps one list of account records for all profiles inside the vault and lets a caller list, save
 * or delete those of a single profile. A save passes the lock test, the field rules and the
 * resource lookup before the list is touched; only then does the edit run, wrapped so that it ends
 * either in a written vault file or in the earlier list. An error raised within the edit, such as
 * an unknown id, takes the same way back. No lock is taken here, so the checks hold for the edit
 * only while the caller keeps the store lock.
 */
#include "store/personal_accounts.hpp"

#include <algorithm>
#include <utility>

#include "common/clock.hpp"
#include "common/unicode_trim.hpp"
#include "common/wipe.hpp"
#include "json/record_wipe.hpp"
#include "store/field_rules.hpp"
#include "store/local_contour.hpp"
#include "store/store_texts.hpp"

namespace quorvane {
namespace {

std::unexpected<StoreError> invalid(std::string message) {
    return std::unexpected(StoreError::invalid(std::move(message)));
}
std::unexpected<StoreError> not_found(std::string_view what) {
    return std::unexpected(StoreError::not_found(std::string(what)));
}

// Both parts must match, so an id that stands under another profile counts as absent: with account
// 7 kept under profile a, a request for 7 under profile b ends in the not-found answer.
bool belongs(const PersonalAccount& account, std::string_view profile_id, std::int64_t id) {
    return account.id == id && account.profile_id == profile_id;
}

// The field rules in order; the trimmed name on success. The username is always required here.
std::expected<std::string, StoreError> check_account_fields(const PersonalAccountFields& fields) {
    auto name = validate_account_fields(fields.account, UsernameRule::required);
    if (!name) return invalid(std::move(name.error()));
    return std::move(*name);
}

std::expected<void, StoreError> check_resource(const VaultStore& store, std::string_view profile_id,
                                               std::int64_t resource_id) {
    const Contour* contour = find_contour(store, profile_id);
    if (contour == nullptr) return not_found(store_texts::contour_noun);
    const auto& resources = contour->snapshot.resources;
    bool present = std::any_of(resources.begin(), resources.end(),
                               [&](const Resource& resource) { return resource.id == resource_id; });
    if (!present) return not_found(store_texts::resource_noun);
    return {};
}

// The input of one save, shared by create and update. All but name and stamp are views or
// references into the caller's arguments and the store, so it must not outlive the upsert call
// that builds it.
struct AccountSave {
    std::string_view profile_id;
    const PersonalAccountFields& fields;
    std::string name;  // trimmed
    std::string stamp;
    const Clock& clock;
};

std::expected<PersonalAccount, StoreError> update_account(std::vector<PersonalAccount>& accounts, std::int64_t id,
                                                          const AccountSave& save) {
    auto it = std::find_if(accounts.begin(), accounts.end(),
                           [&](const PersonalAccount& account) { return belongs(account, save.profile_id, id); });
    if (it == accounts.end()) return not_found(store_texts::personal_account_noun);
    const AccountFields& fields = save.fields.account;
    // Compared before the stored password is overwritten below; afterwards the two would be equal
    // and a new password would never count as a change for the expiry date. An empty password, or
    // the stored one sent again, is no change.
    bool password_changed = !fields.password.empty() && fields.password != it->password;
    // The account may move to another resource here; upsert_personal_account has already found
    // that resource in the profile's contour.
    it->resource_id = save.fields.resource_id;
    it->name = save.name;
    it->username = std::string(trim_unicode_whitespace(fields.username));
    if (!fields.password.empty()) assign_wiping(it->password, fields.password);
    if (!fields.otp_secret.empty()) assign_wiping(it->otp_secret, fields.otp_secret);
    it->expires_at = password_expiry_date(fields.password_period_days, fields.expires_at, it->expires_at,
                                          password_changed, save.clock);
    it->password_period_days = fields.password_period_days;
    it->updated_at = save.stamp;
    return *it;
}

std::expected<PersonalAccount, StoreError> create_account(std::vector<PersonalAccount>& accounts,
                                                          const AccountSave& save) {
    const AccountFields& fields = save.fields.account;
    // Tested on this path alone, since an empty password on update keeps the stored one, while a
    // new account has none to keep.
    if (fields.password.empty()) return invalid(std::string(store_texts::password_required));
    // Names are compared in trimmed form, exactly, and within the profile only: with "mail"
    // stored, " mail " is refused, while "Mail" or the same name under another profile passes this
    // test.
    bool taken = std::any_of(accounts.begin(), accounts.end(), [&](const PersonalAccount& account) {
        return account.profile_id == save.profile_id && account.name == save.name;
    });
    if (taken) return invalid(std::string(store_texts::account_name_taken));
    auto id = next_record_id(accounts);
    if (!id) return std::unexpected(std::move(id.error()));
    PersonalAccount account{
        .id = *id,
        .profile_id = std::string(save.profile_id),
        .resource_id = save.fields.resource_id,
        .name = save.name,
        .username = std::string(trim_unicode_whitespace(fields.username)),
        .password = fields.password,
        .otp_secret = fields.otp_secret,
        .expires_at = initial_expiry_date(fields.password_period_days, fields.expires_at, save.clock),
        .password_period_days = fields.password_period_days,
        .created_at = save.stamp,
        .updated_at = save.stamp,
    };
    accounts.push_back(account);
    return account;
}

// Runs a change of the account list and saves the vault; when the change or the save fails, the list is
// put back as it was, the very list the committed version holds. The list that is dropped has its secrets
// wiped by its last holder.
template <class Change>
auto change_accounts(VaultStore& store, Change&& change) -> decltype(change(store.data.personal_accounts.edit())) {
    // Taken before the change runs, as both failure paths below return to it. The edit() in the
    // return type above is an unevaluated operand and changes nothing.
    const auto before = store.data.personal_accounts;
    auto changed = change(store.data.personal_accounts.edit());
    if (!changed) {
        store.data.personal_accounts = before;
        return changed;
    }
    if (auto saved = save_vault_file(store); !saved) {
        store.data.personal_accounts = before;
        return std::unexpected(StoreError::vault(std::move(saved.error())));
    }
    return changed;
}

}  // namespace

std::expected<std::vector<PersonalAccount>, VaultError> list_personal_account_records(const VaultStore& store,
                                                                                      std::string_view profile_id) {
    if (is_vault_locked(store)) return std::unexpected(VaultError::locked());
    std::vector<PersonalAccount> accounts;
    const std::vector<PersonalAccount>& stored = *store.data.personal_accounts;
    // Whole records are copied, password and one-time secret included, so the result holds secrets
    // outside the vault's list.
    std::copy_if(stored.begin(), stored.end(), std::back_inserter(accounts),
                 [&](const PersonalAccount& account) { return account.profile_id == profile_id; });
    return accounts;
}

std::expected<PersonalAccount, StoreError> upsert_personal_account(VaultStore& store, std::string_view profile_id,
                                                                   std::optional<std::int64_t> account_id,
                                                                   const PersonalAccountFields& fields) {
    if (is_vault_locked(store)) return std::unexpected(StoreError::vault(VaultError::locked()));
    auto name = check_account_fields(fields);
    if (!name) return std::unexpected(std::move(name.error()));
    if (auto resource = check_resource(store, profile_id, fields.resource_id); !resource) {
        return std::unexpected(std::move(resource.error()));
    }
    const AccountSave save{profile_id, fields, std::move(*name), now_timestamp(store.services.clock),
                           store.services.clock};
    return change_accounts(store, [&](std::vector<PersonalAccount>& accounts) {
        return account_id ? update_account(accounts, *account_id, save) : create_account(accounts, save);
    });
}

std::expected<void, StoreError> delete_personal_account_record(VaultStore& store, std::string_view profile_id,
                                                               std::int64_t account_id) {
    if (is_vault_locked(store)) return std::unexpected(StoreError::vault(VaultError::locked()));
    return change_accounts(store, [&](std::vector<PersonalAccount>& accounts) -> std::expected<void, StoreError> {
        // std::erase_if runs the predicate once for each element while it is still in its place,
        // so the wiping meets the original record. If the save then fails, change_accounts brings
        // back the earlier list.
        auto removed = std::erase_if(accounts, [&](PersonalAccount& account) {
            if (!belongs(account, profile_id, account_id)) return false;
            json::wipe_texts(account);  // the elements behind it move down over it
            return true;
        });
        // An error here makes change_accounts skip the save, so a delete that matches nothing
        // writes no file.
        if (removed == 0) return not_found(store_texts::personal_account_noun);
        return {};
    });
}

}  // namespace quorvane
