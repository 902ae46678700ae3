#pragma once

#include "editor/ui/Geometry.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>

namespace ambrel::ui {

// Adds a rounded rectangle path (radius limited to half the shorter side).
inline void roundedRectPath(cairo_t* cr, const Rect& r, double radius) {
    double rad = std::max(0.0, std::min(radius, std::min(r.width(), r.height()) / 2));
    if (rad <= 0) {
        cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
        return;
    }
    const double pi = M_PI;
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.right - rad, r.top + rad, rad, -pi / 2, 0);
    cairo_arc(cr, r.right - rad, r.bottom - rad, rad, 0, pi / 2);
    cairo_arc(cr, r.left + rad, r.bottom - rad, rad, pi / 2, pi);
    cairo_arc(cr, r.left + rad, r.top + rad, rad, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

// A rectangle shrunk by d on every side.
inline Rect inset(const Rect& r, double d) { return {r.left + d, r.top + d, r.right - d, r.bottom - d}; }

} // namespace ambrel::ui
