/*
 * Fetches a picture and answers its base64 text as a JSON string. The task owns its URL and
 * settings, so both stay valid while the fetch is suspended.
 */
#include "commands/image_cmds.hpp"

#include "store/remote_session.hpp"

namespace quorvane {

namespace {

boost::asio::awaitable<CommandResult> fetch_image_task(std::string url, ImageFetchSettings settings) {
    auto png = co_await fetch_image_png_base64(std::move(url), std::move(settings));
    if (!png) co_return std::unexpected(png.error().text());
    co_return json::JsonValue(std::move(*png));
}

}  // namespace

CommandResult fetch_image(std::string url, const ImageFetchSettings& settings) {
    return run_command_task(fetch_image_task(std::move(url), settings));
}

}  // namespace quorvane
