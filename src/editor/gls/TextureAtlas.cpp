/*
 * Parses atlas text line by line into normalized rectangles, copying each line to a bounded buffer
 * and turning pixel rows counted from the top into upward coordinates.
 */
#include "editor/gls/TextureAtlas.h"

#include <cstdio>
#include <cstring>

namespace gls {

void readTextureAtlas(const char* text, int32_t imageWidth, int32_t imageHeight, int32_t scale, TextureRects& rects) {
    // Without an image there is nothing to divide by.
    if (imageWidth <= 0 || imageHeight <= 0) return;
    const auto width = static_cast<float>(imageWidth);
    const auto height = static_cast<float>(imageHeight);
    constexpr size_t lineSize = 1024;
    char line[lineSize];
    char name[lineSize];
    const char* next = text;
    while (*next != '\0') {
        const char* end = std::strchr(next, '\n');
        const size_t length = end != nullptr ? static_cast<size_t>(end - next) : std::strlen(next);
        if (length >= lineSize) return;
        std::memcpy(line, next, length);
        line[length] = '\0';
        next += length + (end != nullptr ? 1 : 0);

        int x = 0;
        int y = 0;
        int w = 0;
        int h = 0;
        // The width limit of 1023 characters plus the NUL exactly fits the name buffer.
        if (std::sscanf(line, "%1023s %d %d %d %d", name, &x, &y, &w, &h) != 5) continue;
        x *= scale;
        y *= scale;
        w *= scale;
        h *= scale;
        // In a 256 x 128 image, "a 64 0 32 32" gives x from 0.25 to 0.375 and y from 0.75 to 1:
        // the image's top row ends at 1.
        rects[name] = Rect<float>{static_cast<float>(x) / width, static_cast<float>(imageHeight - y - h) / height,
                                  static_cast<float>(x + w) / width, static_cast<float>(imageHeight - y) / height};
    }
}

} // namespace gls
