#include "store/local_or_remote.hpp"

#include <optional>

#include "store/remote_session.hpp"

namespace quorvane {
namespace {

// The answer when the local road settles the command (its value, its text, or the store's), none for the
// remote road.
std::optional<CommandResult> run_if_local(const SharedVaultStore& state, std::string_view profile_id,
                                          const LocalRoad& local) {
    auto guard = lock_unlocked_store(state);
    if (!guard) return CommandResult(std::unexpect, guard.error().text());
    if (!is_local_profile(**guard, profile_id)) return std::nullopt;
    return local(**guard);
}

}  // namespace

CommandResult run_local_or_remote(const SharedVaultStore& state, std::string_view profile_id, const LocalRoad& local,
                                  const RemoteRoad& remote) {
    if (auto answer = run_if_local(state, profile_id, local)) return std::move(*answer);
    return run_command_task(remote());
}

CommandResult write_local_or_remote(const SharedVaultStore& state, const std::string& profile_id,
                                    const SessionLimits& limits, const LocalRoad& local, RemoteCall call) {
    return run_local_or_remote(state, profile_id, local,
                               [&] { return write_remotely(state, profile_id, limits, std::move(call)); });
}

boost::asio::awaitable<CommandResult> await_local_or_remote(SharedVaultStore state, std::string profile_id,
                                                            LocalRoad local, RemoteRoad remote) {
    if (auto answer = run_if_local(state, profile_id, local)) co_return std::move(*answer);
    co_return co_await remote();
}

}  // namespace quorvane
