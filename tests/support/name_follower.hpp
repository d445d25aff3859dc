#pragma once
// A follower of a shared store that records which profile names it was prepared from and which it holds
// in place (the first profile's name, "none" without one).

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vault/vault_store.hpp"

namespace quorvane::test {

struct NameFollower {
    std::mutex mutex;
    std::vector<std::string> prepared;
    std::optional<std::string> in_place;
    std::shared_ptr<StateFollower> follower = std::make_shared<StateFollower>();

    NameFollower() {
        follower->prepare = [this](const std::shared_ptr<const StoreVersion>& version) -> std::function<void()> {
            const auto& profiles = version->store.data.profiles;
            std::string name = profiles.empty() ? "none" : profiles.front().name;
            std::lock_guard held(mutex);
            prepared.push_back(name);
            return [this, name] {
                std::lock_guard held(mutex);
                in_place = name;
            };
        };
        follower->drop = [this] {
            std::lock_guard held(mutex);
            in_place.reset();
        };
    }
    std::optional<std::string> current() {
        std::lock_guard held(mutex);
        return in_place;
    }
    std::size_t prepared_count() {
        std::lock_guard held(mutex);
        return prepared.size();
    }
};

}  // namespace quorvane::test
