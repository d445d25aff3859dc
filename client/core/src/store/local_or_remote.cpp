/*
 * Chooses between the local and the remote road for page commands, in a blocking and an awaitable
 * form. The decision is made by answer_if_local; these functions add the command's result type and
 * its refusal text.
 */
#include "store/local_or_remote.hpp"

#include "store/remote_session.hpp"

namespace quorvane {
namespace {

// The page's commands answer a store they cannot use with its text ("vault is busy: …", "vault is locked").
CommandResult command_refusal(const StoreAccessError& error) { return CommandResult(std::unexpect, error.text()); }

}  // namespace

CommandResult run_local_or_remote(const SharedVaultStore& state, std::string_view profile_id, const LocalRoad& local,
                                  const RemoteRoad& remote) {
    // A filled optional settles the command even when it holds an error, so a failed local edit or
    // a locked store never falls through to the remote road.
    if (auto answer = answer_if_local<CommandResult>(state, profile_id, local, command_refusal)) {
        return std::move(*answer);
    }
    return run_command_task(remote());
}

CommandResult write_local_or_remote(const SharedVaultStore& state, const std::string& profile_id,
                                    const SessionLimits& limits, const LocalRoad& local, RemoteCall call) {
    // The lambda borrows the arguments and gives `call` away, so it may run only once.
    return run_local_or_remote(state, profile_id, local,
                               [&] { return write_remotely(state, profile_id, limits, std::move(call)); });
}

boost::asio::awaitable<CommandResult> await_local_or_remote(SharedVaultStore state, std::string profile_id,
                                                            LocalRoad local, RemoteRoad remote) {
    // Everything is passed by value, since the awaitable may run after the caller's own variables
    // are gone.
    return await_local_or_remote<CommandResult>(std::move(state), std::move(profile_id), std::move(local),
                                                std::move(remote), command_refusal);
}

}  // namespace quorvane
