#pragma once

#include <cairo.h>

namespace ambrel::ui {

// Colours are packed as 0xRRGGBBAA, as the UI description writes them.
inline double colorRed(unsigned rgba) { return ((rgba >> 24) & 0xFF) / 255.0; }
inline double colorGreen(unsigned rgba) { return ((rgba >> 16) & 0xFF) / 255.0; }
inline double colorBlue(unsigned rgba) { return ((rgba >> 8) & 0xFF) / 255.0; }
inline double colorAlpha(unsigned rgba) { return (rgba & 0xFF) / 255.0; }

inline void setSourceColor(cairo_t* cr, unsigned rgba) {
    cairo_set_source_rgba(cr, colorRed(rgba), colorGreen(rgba), colorBlue(rgba), colorAlpha(rgba));
}

// The same colour with its alpha scaled by a (0…1).
inline unsigned withAlpha(unsigned rgba, double a) {
    unsigned alpha = static_cast<unsigned>((rgba & 0xFF) * a + 0.5);
    return (rgba & 0xFFFFFF00u) | (alpha > 255 ? 255 : alpha);
}

// The panel's palette: warm browns and near-black, off-white text, amber accents
// that match the glow of the OpenGL views (their clear colour is (36, 14, 0)).
namespace palette {
constexpr unsigned kPanel = 0x1C0D05FF;
constexpr unsigned kModule = 0x2A150AFF;
constexpr unsigned kModuleEdge = 0x4A2C18FF;
constexpr unsigned kText = 0xE8D8C0FF;
constexpr unsigned kTextDim = 0xA89478FF;
constexpr unsigned kAccent = 0xFF9A2EFF;
constexpr unsigned kAccentDim = 0x6A3A12FF;
constexpr unsigned kKnobBody = 0x120804FF;
constexpr unsigned kKnobRim = 0x3C2414FF;
constexpr unsigned kGroove = 0x0C0502FF;
constexpr unsigned kHandle = 0xFFE2B8FF;
constexpr unsigned kGLClear = 0x240E00FF;
constexpr unsigned kMenuBack = 0x180A04F4;
constexpr unsigned kMenuHighlight = 0x5A3010FF;
} // namespace palette

} // namespace ambrel::ui
