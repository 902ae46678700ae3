#pragma once

#include "editor/ui/Colors.h"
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

// The chevron at the right end of a field that opens a menu, in rgba.
// Answers where the field's text ends (left of the chevron).
inline double drawMenuChevron(cairo_t* cr, const Rect& field, unsigned rgba) {
    const double c = std::min(field.height() * 0.22, 1.4);
    const double cx = field.right - field.height() * 0.45;
    const double cy = (field.top + field.bottom) / 2;
    cairo_set_line_width(cr, 0.4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setSourceColor(cr, rgba);
    cairo_move_to(cr, cx - c, cy - c / 2);
    cairo_line_to(cr, cx, cy + c / 2);
    cairo_line_to(cr, cx + c, cy - c / 2);
    cairo_stroke(cr);
    return cx - c - 0.8;
}

// A rectangle shrunk by d on every side.
inline Rect inset(const Rect& r, double d) { return {r.left + d, r.top + d, r.right - d, r.bottom - d}; }

} // namespace ambrel::ui
