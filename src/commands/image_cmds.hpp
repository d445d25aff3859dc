#pragma once
// A picture from the network for the page, as the base64 text of a PNG image.

#include <string>

#include "api/image_fetch.hpp"
#include "store/command_frame.hpp"

namespace quorvane {

// The PNG's base64 text as a JSON string, or the fetch's error text unchanged ("image not found",
// "unsupported image format (PNG, JPEG, ICO)", "image is too large (limit 2 MB)", the network's texts).
CommandResult fetch_image(std::string url, const ImageFetchSettings& settings = {});

}  // namespace quorvane
