#pragma once

#include <cstdint>
#include <memory>

namespace gls {

// A PNG image decoded for a texture upload: width x height pixels of four
// bytes R, G, B, A, the bottom row first, colour premultiplied by alpha (RGB
// images get alpha 255). Only 8-bit, non-interlaced RGB and RGBA images are
// read; anything else, and any file libpng cannot decode, leaves data null.
class PngFile {
public:
    PngFile() = default;
    // Decodes the file of that name in the resource directory.
    explicit PngFile(const char* fileName);

    // Decodes the file at path into data; true on success. On failure data is
    // null and width and height are 0.
    bool load(const char* path);

    std::unique_ptr<uint8_t[]> data;
    int32_t width = 0;
    int32_t height = 0;
    // The factor by which atlas coordinates are multiplied (always 1).
    int32_t scale = 1;

    // Larger images (and empty ones) are refused before anything is allocated.
    static constexpr int32_t maxSize = 16384;
};

} // namespace gls
