/*
 * Turns one cached entry into the list of actions offered for it. entry_quick_actions follows the
 * ids from entry to resource to template, and build_quick_actions picks a helper by the template's
 * slug and then adds the secrets. The helpers share one output vector and only append to it, so
 * the order of the calls is the order of the actions. A failed lookup is an error with its text,
 * while a missing or unsuitable value merely leaves its action out.
 */
#include "store/quick_actions.hpp"

#include <optional>

#include "common/text_pattern.hpp"
#include "store/store_command_texts.hpp"

namespace quorvane {
namespace {

// Compares ASCII ranges directly, so the locale plays no part, and a byte of a multi-byte UTF-8
// character fails the test and gets its word quoted.
bool is_plain_shell_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '@' || c == ':' || c == '-';
}

// Needed besides posix_shell_quote: the shell strips the quotes, so the started program would
// still see the leading dash. The empty test guards front().
bool reads_as_option(std::string_view value) { return !value.empty() && value.front() == '-'; }

// The data's member `key` when the data is an object and the member a non-empty string.
std::optional<std::string> data_text(const json::JsonValue& data, std::string_view key) {
    if (!data.is_object()) return std::nullopt;
    auto it = data.find(std::string(key));
    if (it == data.end() || !it->is_string()) return std::nullopt;
    std::string text = it->get<std::string>();
    // An empty text counts as missing, so no action is offered with nothing to copy or open.
    if (text.empty()) return std::nullopt;
    return text;
}

// " -p {port}" for a port text other than "" and "22"; a port that is not a string adds nothing.
std::optional<std::string> port_part(const json::JsonValue& data) {
    // The two empty-looking results differ: an empty string means that no port needs to be named,
    // while nullopt tells append_ssh_actions to drop its actions. Port "2222" gives " -p 2222",
    // port "-1" gives nullopt.
    auto port = data_text(data, "port");
    if (!port || *port == "22") return std::string();
    if (reads_as_option(*port)) return std::nullopt;
    return " -p " + posix_shell_quote(*port);
}

// The two actions stand on their own: a context without a kubeconfig still offers the kubectl command.
void append_k8s_actions(const json::JsonValue& data, std::vector<QuickAction>& actions) {
    auto kubeconfig = data_text(data, "kubeconfig");
    // Offered as it stands, without quoting, because it is a value to copy by itself and not a
    // word of a command line.
    if (kubeconfig) actions.push_back({"copy_kubeconfig", "Kubeconfig", *kubeconfig});
    auto context = data_text(data, "context");
    if (context && !reads_as_option(*context)) {
        actions.push_back(
            {"kubectl_command", "kubectl-команда", "kubectl --context " + posix_shell_quote(*context) + " get nodes"});
    }
}

void append_ssh_actions(const json::JsonValue& data, const Entry& entry, std::vector<QuickAction>& actions) {
    auto host = data_text(data, "host");
    if (!host || entry.username.empty()) return;
    const std::string destination = entry.username + "@" + *host;
    auto port = port_part(data);
    // The user name is not empty here, so the destination's first character is the user name's,
    // and this one test covers the whole word.
    if (reads_as_option(destination) || !port) return;
    // port_part has already quoted the port and put a space before it, so only the destination is
    // quoted here; quoting the whole target would make it a single argument.
    const std::string target = posix_shell_quote(destination) + *port;
    actions.push_back({"ssh_command", "SSH-команда", "ssh " + target});
    auto jump = data_text(data, "jump_host");
    // A jump host that is missing or begins with a dash drops only this action; the direct command
    // above stays.
    if (jump && !reads_as_option(*jump)) {
        actions.push_back(
            {"ssh_jump_command", "SSH через jump-host", "ssh -J " + posix_shell_quote(*jump) + " " + target});
    }
}

// The template's schema decides which members of the data are secret: a field of type "file" or
// "secret" names the member to offer. Malformed schema items are skipped one by one, so the
// remaining fields still count.
void append_secret_fields(const json::JsonValue& data, const Template& resource_template,
                          std::vector<QuickAction>& actions) {
    if (!resource_template.schema_json.is_array()) return;
    for (const json::JsonValue& field : resource_template.schema_json) {
        if (!field.is_object()) continue;
        auto type = field.find("type");
        if (type == field.end() || !type->is_string()) continue;
        const std::string& kind = type->get_ref<const std::string&>();
        if (kind != "file" && kind != "secret") continue;
        auto name_member = field.find("name");
        std::string name =
            name_member != field.end() && name_member->is_string() ? name_member->get<std::string>() : "";
        if (auto value = data_text(data, name)) actions.push_back({"copy_secret", name, *value});
    }
}

// The pointer leads into the vector itself, so it holds only while the list is unchanged. With
// duplicate ids the first record wins.
template <class Record>
const Record* first_with_id(const std::vector<Record>& records, std::int64_t id) {
    for (const Record& record : records) {
        if (record.id == id) return &record;
    }
    return nullptr;
}

}  // namespace

std::string posix_shell_quote(std::string_view word) {
    // An empty word starts as not plain and comes out as '', since without quotes the argument
    // would vanish from the command line.
    bool plain = !word.empty();
    for (char c : word) plain = plain && is_plain_shell_char(c);
    if (plain) return std::string(word);
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so this closes the quoted part, adds an
            // escaped quote and opens a new part.
            quoted += "'\\''";
        } else {
            quoted.push_back(c);
        }
    }
    quoted.push_back('\'');
    return quoted;
}

std::vector<QuickAction> build_quick_actions(const json::JsonValue& data, const Template& resource_template,
                                             const Entry& entry) {
    std::vector<QuickAction> actions;
    if (resource_template.slug == "k8s") {
        append_k8s_actions(data, actions);
    } else if (resource_template.slug == "web") {
        if (auto url = data_text(data, "url")) actions.push_back({"open_url", "Открыть в браузере", *url});
    } else if (resource_template.slug == "ssh") {
        append_ssh_actions(data, entry, actions);
    }
    // Runs for every slug, also one with no actions of its own above. The entry's password follows
    // last, under a fixed label.
    append_secret_fields(data, resource_template, actions);
    if (!entry.password.empty()) actions.push_back({"copy_secret", "password", entry.password});
    return actions;
}

// The records are reached by pointers into the store's snapshot, so the store must not change
// during the call. The answer is written out as JSON before returning, so none of these pointers
// leaves.
CommandResult entry_quick_actions(const VaultStore& store, std::string_view profile_id, std::int64_t entry_id) {
    const Contour* contour = find_contour(store, profile_id);
    if (contour == nullptr) return std::unexpected(fill_text(store_command_texts::no_synced_data, {profile_id}));
    const Snapshot& snapshot = contour->snapshot;
    const Entry* entry = first_with_id(snapshot.entries, entry_id);
    if (entry == nullptr)
        return std::unexpected(fill_text(store_command_texts::entry_missing, {std::to_string(entry_id)}));
    const Resource* resource = first_with_id(snapshot.resources, entry->resource_id);
    if (resource == nullptr) {
        return std::unexpected(fill_text(store_command_texts::resource_missing, {std::to_string(entry->resource_id)}));
    }
    // A resource without a template id is searched for as id 0, so it ends in the same error as an
    // unknown template unless a template has that id.
    const Template* resource_template = first_with_id(snapshot.templates, resource->template_id.value_or(0));
    if (resource_template == nullptr) return std::unexpected(std::string(store_command_texts::template_missing));
    return json::write_value(build_quick_actions(resource->data, *resource_template, *entry));
}

}  // namespace quorvane
