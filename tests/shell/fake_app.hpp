#pragma once
// An application handle for tests: a data folder and a tray whose menu language is recorded.

#include <filesystem>
#include <string>

#include "app_handle.hpp"

namespace quorvane::test {

class FakeApp final : public AppHandle {
public:
    std::filesystem::path data_dir;
    bool has_tray = true;
    std::string tray_language = "ru";
    std::string served_token;  // the token the bridge serves; empty: no bridge

    std::expected<std::filesystem::path, std::string> app_data_dir() const override { return data_dir; }
    std::expected<void, std::string> set_tray_language(std::string_view language) override {
        if (!has_tray) return std::unexpected(std::string("tray is unavailable"));
        tray_language = std::string(language);
        return {};
    }
    std::optional<std::filesystem::path> choose_save_path(std::string_view) override { return std::nullopt; }
    bool bridge_serves(std::string_view token) const override { return !served_token.empty() && token == served_token; }
};

}  // namespace quorvane::test
