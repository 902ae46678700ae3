#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ambrel::host {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    bool operator==(const Rgb&) const = default;
};

// A rectangle of pixels, x to the right and y downwards from the top-left corner.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// An 8-bit RGB picture (what the host captures of an editor window), rows top
// to bottom, three bytes a pixel.
class RgbImage {
public:
    RgbImage() = default;
    RgbImage(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }

    Rgb pixel(int x, int y) const;
    void setPixel(int x, int y, Rgb colour);

    // The part of the picture inside rect (clipped to the picture).
    RgbImage crop(const PixelRect& rect) const;

    // The number of different colours in the picture.
    std::size_t distinctColours() const;

    // The number of pixels at which this picture and other (of the same size)
    // differ by more than tolerance in any channel; every pixel counts as
    // different when the sizes differ.
    std::size_t countDifferences(const RgbImage& other, int tolerance = 0) const;

    // Writes an RGB PNG file; false with a one-line reason in error.
    bool writePng(const std::filesystem::path& path, std::string& error) const;

private:
    std::size_t offset(int x, int y) const;

    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> bytes_;
};

} // namespace ambrel::host
