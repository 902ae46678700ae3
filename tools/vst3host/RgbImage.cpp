/*
 * Stores pixels in one packed byte array and offers cropping, comparison and PNG output on it.
 * pixel and setPixel go through offset, while the whole-picture scans step through the bytes three
 * at a time. Coordinates are not checked, so callers stay inside the picture; crop does so by
 * clamping first.
 */
#include "RgbImage.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

namespace ambrel::host {

// Negative sizes become 0, which gives an empty picture.
RgbImage::RgbImage(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      bytes_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3u, 0)
{
}

// In a picture 4 wide, pixel (2, 1) starts at byte (1 * 4 + 2) * 3 = 18. Widening before the
// multiplication keeps large pictures from overflowing int.
std::size_t RgbImage::offset(int x, int y) const
{
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 3u;
}

Rgb RgbImage::pixel(int x, int y) const
{
    const std::size_t at = offset(x, y);
    return Rgb{bytes_[at], bytes_[at + 1], bytes_[at + 2]};
}

void RgbImage::setPixel(int x, int y, Rgb colour)
{
    const std::size_t at = offset(x, y);
    bytes_[at] = colour.r;
    bytes_[at + 1] = colour.g;
    bytes_[at + 2] = colour.b;
}

RgbImage RgbImage::crop(const PixelRect& rect) const
{
    const int left = std::clamp(rect.x, 0, width_);
    const int top = std::clamp(rect.y, 0, height_);
    // left is the lower bound, so a negative width gives an empty part. With x = -2 and width 5 in
    // a picture 10 wide, columns 0 to 2 remain.
    const int right = std::clamp(rect.x + rect.width, left, width_);
    const int bottom = std::clamp(rect.y + rect.height, top, height_);
    RgbImage part(right - left, bottom - top);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            part.setPixel(x - left, y - top, pixel(x, y));
    return part;
}

std::size_t RgbImage::distinctColours() const
{
    std::unordered_set<std::uint32_t> colours;
    // Packs the channels into one key: 1, 2, 3 becomes 0x010203.
    for (std::size_t at = 0; at + 2 < bytes_.size(); at += 3)
        colours.insert(static_cast<std::uint32_t>(bytes_[at]) << 16 | static_cast<std::uint32_t>(bytes_[at + 1]) << 8 |
                       bytes_[at + 2]);
    return colours.size();
}

std::size_t RgbImage::countDifferences(const RgbImage& other, int tolerance) const
{
    // Gives the pixel count of the larger picture.
    if (width_ != other.width_ || height_ != other.height_)
        return std::max(bytes_.size(), other.bytes_.size()) / 3u;
    std::size_t count = 0;
    for (std::size_t at = 0; at + 2 < bytes_.size(); at += 3) {
        for (std::size_t c = 0; c < 3; ++c) {
            // With tolerance 2, 10 against 12 is equal and 10 against 13 differs. The break counts
            // a pixel once however many channels differ.
            if (std::abs(int{bytes_[at + c]} - int{other.bytes_[at + c]}) > tolerance) {
                ++count;
                break;
            }
        }
    }
    return count;
}

bool RgbImage::writePng(const std::filesystem::path& path, std::string& error) const
{
    if (empty()) {
        error = "no pixels to write to " + path.string();
        return false;
    }
    // libpng's simplified interface reports errors in the structure instead of
    // jumping out of the call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width_);
    image.height = static_cast<png_uint_32>(height_);
    image.format = PNG_FORMAT_RGB;
    // The 0 asks for no conversion to 8 bits, the stride is one row without padding, and RGB needs
    // no colour map.
    const int ok = png_image_write_to_file(&image, path.c_str(), 0, bytes_.data(), width_ * 3, nullptr);
    if (ok == 0) {
        error = "cannot write " + path.string() + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    png_image_free(&image);
    return true;
}

} // namespace ambrel::host
