#pragma once

#include "editor/ui/Geometry.h"

#include <string>

typedef struct _cairo cairo_t;

namespace ambrel::ui {

// Adds a font file to the fonts the process can use (fontconfig's current
// configuration); false when fontconfig does not take it.
bool registerFontFile(const std::string& path);

enum class TextAlign { kLeft, kCenter, kRight };

// Draws one line of text inside a box (units of the current transform),
// vertically centred, with the face that fontconfig matches for the family
// ("sans-serif" when the family is empty). Faces are cached for the process.
void drawText(cairo_t* cr, const std::string& text, const Rect& box, const std::string& family, double size,
              unsigned rgba, TextAlign align);

// Width of a line of text in the units of the current transform.
double textWidth(cairo_t* cr, const std::string& text, const std::string& family, double size);

} // namespace ambrel::ui
