#pragma once

namespace gls {

// A point in OpenGL viewport pixels (origin lower left, y upwards).
template <typename T> struct Point {
    T x{};
    T y{};
};

// A rectangle by its lower-left (x0, y0) and upper-right (x1, y1) corners.
// Texture rectangles are in normalized texture coordinates (0…1, y upwards).
template <typename T> struct Rect {
    T x0{};
    T y0{};
    T x1{};
    T y1{};
};

} // namespace gls
