#pragma once
// The connections being served, in the order they became idle. A connection is idle from its accept
// until a request of it is routed, and again once that request's answer is written; it is busy in
// between. Answers given at once (refusals, preflights, unknown paths) leave its place as it was, so a
// peer without the token cannot keep its connections from being the first to go. Room for a new
// connection is made by closing the oldest idle one, never a busy one: the work behind a request is not
// cut. Shared by the accept loop and the connections on every loop, so guarded by one mutex; the close of
// the connection that makes room is handed back, to be run outside it.
// Plain C++: the connections (http_connection.cpp) and the accept loop (http_server.cpp) share it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace quorvane {

class ConnectionTable {
public:
    using Id = std::uint64_t;
    using Close = std::function<void()>;

    // `wake` is run (outside the lock) when the accept loop waits for room and room may have come.
    ConnectionTable(std::size_t capacity, std::function<void()> wake)
        : capacity_(std::max<std::size_t>(capacity, 1)), wake_(std::move(wake)) {}

    struct Admitted {
        Id id;
        Close evicted;  // the oldest idle connection's close, when it had to make room
    };

    // Registers a new, idle connection, closing the oldest idle one when full. Nothing when full of busy
    // connections; the wake then comes once one becomes idle or leaves.
    std::optional<Admitted> admit(Close close) {
        std::lock_guard lock(mutex_);
        Close evicted;
        if (entries_.size() >= capacity_) {
            auto oldest = oldest_idle();
            if (oldest == entries_.end()) {
                waiting_ = true;
                return std::nullopt;
            }
            evicted = std::move(oldest->close);
            index_.erase(oldest->id);
            entries_.erase(oldest);
        }
        Id id = next_id_++;
        entries_.push_back({id, true, std::move(close)});
        index_.emplace(id, std::prev(entries_.end()));
        return Admitted{id, std::move(evicted)};
    }

    void mark_busy(Id id) {
        std::lock_guard lock(mutex_);
        if (auto found = index_.find(id); found != index_.end()) found->second->idle = false;
    }

    // Idle from now on: the newest idle connection, the last to be closed for room.
    void mark_idle(Id id) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            auto found = index_.find(id);
            if (found == index_.end()) return;
            found->second->idle = true;
            entries_.splice(entries_.end(), entries_, found->second);
            wake = std::exchange(waiting_, false);
        }
        if (wake) wake_();
    }

    void leave(Id id) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            auto found = index_.find(id);
            if (found == index_.end()) return;
            entries_.erase(found->second);
            index_.erase(found);
            wake = std::exchange(waiting_, false);
        }
        if (wake) wake_();
    }

private:
    struct Entry {
        Id id;
        bool idle;
        Close close;
    };

    std::list<Entry>::iterator oldest_idle() {
        return std::find_if(entries_.begin(), entries_.end(), [](const Entry& entry) { return entry.idle; });
    }

    const std::size_t capacity_;
    const std::function<void()> wake_;
    std::mutex mutex_;
    std::list<Entry> entries_;
    std::unordered_map<Id, std::list<Entry>::iterator> index_;
    Id next_id_ = 0;
    bool waiting_ = false;
};

}  // namespace quorvane
