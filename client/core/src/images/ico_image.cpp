/*
 * Picks one image out of an ICO file and hands its bytes to the PNG or the BMP reader. decode_ico
 * first runs choose_icon_entry, whose checks of the directory let entry_at, le16 and le32 read
 * without bounds tests of their own. The sizes in the directory serve the choice alone and are not
 * passed on to the decoder.
 */
#include "images/ico_image.hpp"

#include "images/bmp_image.hpp"
#include "images/png_image.hpp"

namespace quorvane {
namespace {

constexpr std::size_t directory_size = 6;
constexpr std::size_t entry_size = 16;

std::uint32_t le16(ByteView bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t le32(ByteView bytes, std::size_t at) { return le16(bytes, at) | le16(bytes, at + 2) << 16; }

struct IconEntry {
    std::uint32_t area;
    std::uint32_t bits;
    std::uint64_t offset;
    std::uint64_t size;
};

IconEntry entry_at(ByteView file, std::size_t index) {
    const std::size_t at = directory_size + index * entry_size;
    std::uint32_t width = file[at] == 0 ? 256 : file[at];
    std::uint32_t height = file[at + 1] == 0 ? 256 : file[at + 1];
    return IconEntry{width * height, le16(file, at + 6), le32(file, at + 12), le32(file, at + 8)};
}

}  // namespace

std::expected<std::size_t, std::string> choose_icon_entry(ByteView file) {
    if (file.size() < directory_size || le16(file, 0) != 0 || le16(file, 2) != 1)
        return std::unexpected("not an ICO image");
    const std::size_t count = le16(file, 4);
    if (count == 0) return std::unexpected("icon has no entries");
    // The division rounds down, so a partial last entry does not count: a 37-byte file has 31
    // bytes after the directory header, room for one entry.
    if ((file.size() - directory_size) / entry_size < count)
        return std::unexpected("icon directory lies past the end of the file");
    std::size_t best = 0;
    for (std::size_t i = 1; i < count; ++i) {
        IconEntry candidate = entry_at(file, i), chosen = entry_at(file, best);
        // Both comparisons are strict, so a later entry that merely ties does not replace the
        // chosen one.
        if (candidate.area > chosen.area || (candidate.area == chosen.area && candidate.bits > chosen.bits)) best = i;
    }
    return best;
}

DecodeResult decode_ico(ByteView file, const DecodeLimits& limits) {
    auto index = choose_icon_entry(file);
    if (!index) return std::unexpected(index.error());
    IconEntry entry = entry_at(file, *index);
    // The offset is tested first, so that the subtraction cannot wrap below zero.
    if (entry.offset > file.size() || entry.size > file.size() - entry.offset) {
        return std::unexpected("icon image lies past the end of the file");
    }
    ByteView image = file.subspan(static_cast<std::size_t>(entry.offset), static_cast<std::size_t>(entry.size));
    // The image's own leading bytes decide the format, not the directory.
    if (starts_with_png_signature(image)) return decode_png(image, limits);
    return decode_icon_bitmap(image, limits);
}

}  // namespace quorvane
