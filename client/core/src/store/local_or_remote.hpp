#pragma once
// The fork of every command on a profile's contour, decided under the store lock: the store must be unlocked;
// for a local profile the local road runs under that same lock and its value or text is the answer; any other
// id takes the remote road, which starts once the lock is released (an id that no profile bears fails there
// with "profile {id} not found").

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "store/command_frame.hpp"
#include "store/local_contour.hpp"
#include "store/remote_writes.hpp"
#include "sync/session.hpp"

namespace quorvane {

// The local road: an edit of the store under the lock, answering the command.
using LocalRoad = std::function<CommandResult(VaultStore&)>;
// The remote road: the command's asynchronous body for a remote profile.
using RemoteRoad = std::function<boost::asio::awaitable<CommandResult>()>;

// The decision itself, for an answer of any type: `refused` answers a store that cannot be used (its lock
// broken, or no key), the local road's answer settles a local profile, and none means the remote road.
// The page's commands answer with texts, the browser bridge with statuses of its own: each front end names
// the refusal in its words.
template <class Answer, class Local, class Refused>
std::optional<Answer> answer_if_local(const SharedVaultStore& state, std::string_view profile_id, Local&& local,
                                      Refused&& refused) {
    auto guard = lock_unlocked_store(state);
    if (!guard) return refused(guard.error());
    if (!is_local_profile(**guard, profile_id)) return std::nullopt;
    return local(**guard);
}

// The fork of an asynchronous body, for an answer of any type: the remote road is awaited once the lock
// taken for the decision is released.
template <class Answer, class Local, class Remote, class Refused>
boost::asio::awaitable<Answer> await_local_or_remote(SharedVaultStore state, std::string profile_id, Local local,
                                                     Remote remote, Refused refused) {
    if (auto answer = answer_if_local<Answer>(state, profile_id, local, refused)) co_return std::move(*answer);
    co_return co_await remote();
}

// A page command's fork; the remote road runs to its end on the calling thread.
CommandResult run_local_or_remote(const SharedVaultStore& state, std::string_view profile_id, const LocalRoad& local,
                                  const RemoteRoad& remote);

// The fork of a write: the remote road is `call` through write_remotely (session, call, contour refresh).
// Either road has ended when this returns, so both may refer to the caller's arguments.
CommandResult write_local_or_remote(const SharedVaultStore& state, const std::string& profile_id,
                                    const SessionLimits& limits, const LocalRoad& local, RemoteCall call);

// The same fork for a body that already runs on an event loop and awaited something before it (a resource's
// certificate is read before it is stored).
boost::asio::awaitable<CommandResult> await_local_or_remote(SharedVaultStore state, std::string profile_id,
                                                            LocalRoad local, RemoteRoad remote);

// The local road's answer to most edits: {"changed": true, "revision": …}, or the edit's text.
template <class Value>
CommandResult local_edit_answer(const VaultStore& store, std::string_view profile_id,
                                const std::expected<Value, StoreError>& edited) {
    if (!edited) return fail_with(edited.error());
    return local_write_result(store, profile_id);
}

}  // namespace quorvane
