// A credentials request, then a lock: no copy of the password stays in the bridge's process. The request is
// made from a child process, so that the client's own copies are not counted.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/bridge_harness.hpp"
#include "support/secret_scan.hpp"

namespace quorvane::test {
namespace {

// Sends the request from a forked child and says whether the reply was a 200 holding the secret once.
// The child makes only system calls and writes into a static buffer: the parent has threads, and the child
// takes no lock they might have held.
bool child_fetches_secret(std::uint16_t port, const std::string& request, const SplitSecret& secret) {
    static std::uint8_t reply[64 * 1024];
    pid_t child = ::fork();
    if (child == 0) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
        for (std::size_t sent = 0; sent < request.size();) {
            ssize_t count = ::write(fd, request.data() + sent, request.size() - sent);
            if (count <= 0) ::_exit(3);
            sent += std::size_t(count);
        }
        std::size_t filled = 0;
        while (filled < sizeof reply) {
            ssize_t count = ::read(fd, reply + filled, sizeof reply - filled);
            if (count <= 0) break;
            filled += std::size_t(count);
        }
        constexpr std::string_view ok = "HTTP/1.1 200 ";
        bool answered = filled > ok.size() && std::memcmp(reply, ok.data(), ok.size()) == 0;
        ::_exit(answered && secret.count_in(reply, filled) == 1 ? 0 : 4);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(CredentialsAfterLockTest, NoCopyOfTheSentPasswordStaysInTheBridgeOnceTheVaultIsLocked) {
    const SplitSecret secret(73);
    BridgeHarness bridge;
    {
        auto guard = bridge.store()->lock();
        ASSERT_TRUE(guard);
        VaultStore& store = **guard;
        ASSERT_TRUE(open_or_create_vault(store, harness_passphrase));
        store.data.profiles.push_back(
            Profile{"local", "Home", "", "local", std::nullopt, std::nullopt, std::nullopt, ProfileKind::local});
        Entry entry;
        entry.id = 5;
        entry.resource_id = 1;
        entry.name = "mail";
        entry.username = "user";
        entry.password = secret.text();
        store.data.contours["local"].snapshot.entries.push_back(std::move(entry));
        ASSERT_TRUE(save_vault_file(store));
    }
    const std::string request =
        request_text("POST", "/api/v1/credentials",
                     {{"Authorization", bridge.bearer()}, {"Content-Type", "application/json"}, {"Connection", "close"}},
                     R"({"profile_id":"local","kind":"entry","record_id":5})");

    ASSERT_TRUE(child_fetches_secret(bridge.port(), request, secret));
    EXPECT_EQ(secret.copies_in_memory(), 1u);  // the vault's own, while unlocked
    bridge.lock();
    EXPECT_EQ(secret.copies_in_memory(), 0u);
}

}  // namespace
}  // namespace quorvane::test
