// The pairing details the page shows for the browser extension, against a real bridge on 127.0.0.1.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include <fstream>
#include <future>
#include <thread>

#include "bridge/bridge_server.hpp"
#include "commands/bridge_cmds.hpp"
#include "support/sandbox.hpp"

namespace quorvane {
namespace {

using test::Sandbox;

// Every refused case below expects this one text, so the page isn't told whether the file was
// missing, unreadable or held the wrong token.
const std::string not_ready = "мост не готов: перезапустите клиент";

// The temporary stream closes at the end of the statement, so the whole text is in the file before
// anyone reads it. Binary mode keeps bytes such as \xff and a line feed as given.
void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The bridge serving from `dir` on a free port, stopped when the object goes.
class RunningBridge {
public:
    // Returns only once the bridge listens, so a test can query it straight away. The callback may
    // hold a reference to the local promise because the constructor waits for its value before
    // leaving.
    explicit RunningBridge(const std::filesystem::path& dir) {
        std::promise<std::uint16_t> listening;
        BridgeEndpoint endpoint;
        endpoint.port = 0;
        endpoint.served = served;
        endpoint.on_listening = [&listening](std::uint16_t port) { listening.set_value(port); };
        // The task is put on io_ before the thread starts, since run() returns at once when the
        // context has no work.
        run_bridge_task(io_, dir, new_shared_vault_store(dir / "vault.bin"), std::move(endpoint));
        worker_ = std::thread([this] { io_.run(); });
        port = listening.get_future().get();
    }
    // stop() makes run() return although the bridge still waits for connections. The join has to
    // follow, because destroying a joinable std::thread ends the program.
    ~RunningBridge() {
        io_.stop();
        worker_.join();
    }
    // Shared between the bridge, through its endpoint, and the test, which asks it what is being
    // served.
    std::shared_ptr<ServedBridgeToken> served = std::make_shared<ServedBridgeToken>();
    std::uint16_t port = 0;

private:
    boost::asio::io_context io_;
    std::thread worker_;
};

CommandResult settings_for(const std::filesystem::path& dir, const ServedBridgeToken& served) {
    return bridge_settings(dir, [&served](std::string_view token) { return served.serves(token); });
}

TEST(BridgeSettings, TellsTheFilesTokenOnlyWhileTheBridgeServesIt) {
    Sandbox sandbox;
    write_text(sandbox.root() / "bridge_token", "tok");
    RunningBridge bridge(sandbox.root());

    // The file as a user or a crash may leave it after the bridge took "tok".
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::optional<std::string> token;  // none: not ready
    };
    // The content is captured by value, as the closure runs in the loop below, long after the
    // argument is gone.
    auto text = [](std::string content) {
        return [content](const std::filesystem::path& p) { write_text(p, content); };
    };
    // Only the file changes between cases; the bridge keeps serving "tok". Blanks are trimmed
    // before the comparison, so "  tok  " still matches. The 5 KiB case would also trim to "tok",
    // but its 3 + 5120 bytes are refused for their size. Reading the link to /dev/zero to its end
    // would never finish.
    const Case cases[] = {
        {"no file", [](const std::filesystem::path& p) { std::filesystem::remove(p); }, std::nullopt},
        {"a line feed after it", text("tok\n"), "tok"},
        {"blanks around it", text("  tok  "), "tok"},
        {"an empty file", text(""), std::nullopt},
        {"white space only", text(" \n"), std::nullopt},
        {"not UTF-8", text("to\xffk"), std::nullopt},
        {"5 KiB", text("tok" + std::string(5 * 1024, ' ')), std::nullopt},
        {"another token", text("other"), std::nullopt},
        {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }, std::nullopt},
        {"a link to an endless device",
         [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }, std::nullopt},
    };
    auto path = sandbox.root() / "bridge_token";
    for (const auto& c : cases) {
        // The case before may have left a folder or a link here, and creating either needs a free
        // path. For a link this removes the link and not its target.
        std::filesystem::remove_all(path);
        c.make(path);
        auto answer = settings_for(sandbox.root(), *bridge.served);
        if (c.token) {
            ASSERT_TRUE(answer.has_value()) << c.name << ": " << answer.error();
            // The port is 39627 although this bridge listens on whichever port the system chose,
            // so it doesn't come from the running bridge.
            EXPECT_EQ(answer->dump(), R"({"port":39627,"token":")" + *c.token + R"("})") << c.name;
        } else {
            EXPECT_EQ(answer, CommandResult(std::unexpected(not_ready))) << c.name;
        }
    }
}

TEST(BridgeSettings, ABridgeThatCouldNotBindServesNoToken) {
    Sandbox sandbox;
    // The file itself is good, so the refusal at the end can come only from the token not being
    // served.
    write_text(sandbox.root() / "bridge_token", "tok\n");
    int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port lets the system pick a free one, which getsockname reads back in network
    // byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t length = sizeof address;
    getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);

    auto served = std::make_shared<ServedBridgeToken>();
    boost::asio::io_context io;
    BridgeEndpoint endpoint;
    endpoint.port = ntohs(address.sin_port);
    endpoint.served = served;
    run_bridge_task(io, sandbox.root(), new_shared_vault_store(sandbox.root() / "vault.bin"), std::move(endpoint));
    io.run();  // returns once the bridge has given up
    close(taken);
    EXPECT_EQ(settings_for(sandbox.root(), *served), CommandResult(std::unexpected(not_ready)));
}

TEST(BridgeSettings, TheDataFoldersFailureComesAsItIs) {
    // The predicate accepts any token, so the error can only be the folder's own, passed on
    // unchanged.
    auto answer = bridge_settings(std::unexpected(std::string("cannot resolve app data dir: HOME is not set")),
                                  [](std::string_view) { return true; });
    EXPECT_EQ(answer, CommandResult(std::unexpected(std::string("cannot resolve app data dir: HOME is not set"))));
}

}  // namespace
}  // namespace quorvane
