// The application with its updater pointed at a test feed: built only with the tests, never in a release
// build. Environment (each optional; without them the program is the application as built):
//   QUORVANE_TEST_UPDATE_FEED    the feed's HTTPS address
//   QUORVANE_TEST_UPDATE_KEY     the 152-character base64 text of the minisign public key
//   QUORVANE_TEST_UPDATE_ANCHOR  a PEM file whose certificates are trusted beside the system's roots
//   QUORVANE_TEST_VERSION        the version the program reports in place of the configured one

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "command_table.hpp"
#include "lib.hpp"
#include "net/system_roots.hpp"

namespace quorvane {
AssetTable embedded_page_assets();
}

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

quorvane::UpdaterSettings test_updater_settings(std::filesystem::path program, std::string version) {
    auto settings = quorvane::built_in_updater_settings(std::move(program), std::move(version));
    if (auto feed = variable("QUORVANE_TEST_UPDATE_FEED")) settings.feed_url = *feed;
    if (auto key = variable("QUORVANE_TEST_UPDATE_KEY")) settings.public_key = *key;
    if (auto anchor = variable("QUORVANE_TEST_UPDATE_ANCHOR")) {
        auto roots = std::make_shared<quorvane::RootStore>(*quorvane::load_system_roots());
        for (auto& certificate : quorvane::read_root_bundle(*anchor).roots.certificates)
            roots->certificates.push_back(std::move(certificate));
        settings.roots = std::move(roots);
    }
    settings.enabled = !settings.feed_url.empty() && !settings.public_key.empty();
    return settings;
}

}  // namespace

int main(int argc, char** argv) {
    quorvane::ShellSetup setup{quorvane::embedded_page_assets(), quorvane::command_table()};
    setup.updater = test_updater_settings;
    setup.version = variable("QUORVANE_TEST_VERSION");
    return quorvane::run(setup, argc, argv);
}
