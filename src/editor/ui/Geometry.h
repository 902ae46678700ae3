#pragma once

// Plain geometry of the UI layer. Layout coordinates are the UI description's
// units, y downwards; the frame scales them by its zoom factor when it draws.
namespace ambrel::ui {

struct Point {
    double x = 0;
    double y = 0;
};

struct Rect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    double width() const { return right - left; }
    double height() const { return bottom - top; }
    bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    Rect offset(double dx, double dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    Rect scaled(double f) const { return {left * f, top * f, right * f, bottom * f}; }
};

} // namespace ambrel::ui
