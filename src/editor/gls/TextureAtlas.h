#pragma once

#include "editor/gls/Geometry.h"

#include <cstdint>
#include <map>
#include <string>

namespace gls {

using TextureRects = std::map<std::string, Rect<float>>;

// Reads a texture atlas: lines separated by '\n', each a name and the four
// integers x, y, w, h of a rectangle in pixels of the image (y counted down
// from the top row), every value multiplied by scale. Each is stored in
// normalized texture coordinates (y upwards) under its name; a later line of
// the same name replaces the earlier one. Lines without a name and four
// integers are skipped; a line longer than 1023 characters ends the reading.
void readTextureAtlas(const char* text, int32_t imageWidth, int32_t imageHeight, int32_t scale, TextureRects& rects);

} // namespace gls
