#include "editor/ui/Fonts.h"

#include "editor/ui/Colors.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <map>

namespace ambrel::ui {

namespace {

constexpr double kFullHintingPixels = 12.0;

// One face per family name, kept until the process ends.
class FaceCache {
public:
    ~FaceCache() {
        for (auto& entry : faces) cairo_font_face_destroy(entry.second);
    }

    // The result is borrowed: the cache keeps the reference, and callers must not destroy it. A
    // family without a usable face is stored with the "sans-serif" face; if that fails too, null
    // is returned and nothing is stored, so the next call tries again.
    cairo_font_face_t* face(const std::string& family) {
        const std::string name = family.empty() ? "sans-serif" : family;
        auto it = faces.find(name);
        if (it != faces.end()) return it->second;
        cairo_font_face_t* f = match(name); // holds one reference, the cache's
        if (!f) {
            if (name == "sans-serif") return nullptr;
            cairo_font_face_t* fallback = face("sans-serif");
            if (!fallback) return nullptr;
            // Each map entry gives up one reference when the cache is emptied, so an entry sharing
            // the fallback face needs its own.
            f = cairo_font_face_reference(fallback);
        }
        faces[name] = f;
        return f;
    }

    // Forgets cached faces (a newly registered file may match better).
    void clear() {
        // A Cairo context that still uses the face holds its own reference.
        for (auto& entry : faces) cairo_font_face_destroy(entry.second);
        faces.clear();
    }

private:
    std::map<std::string, cairo_font_face_t*> faces;

    static cairo_font_face_t* match(const std::string& family) {
        FcPattern* pattern = FcPatternCreate();
        if (!pattern) return nullptr;
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        // Both substitutions have to run before FcFontMatch: they apply the configured aliases and
        // fill in defaults.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* matched = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        if (!matched) return nullptr;
        cairo_font_face_t* f = cairo_ft_font_face_create_for_pattern(matched);
        FcPatternDestroy(matched);
        // Cairo reports failure through an error face, not through null, so the status has to be
        // read.
        if (cairo_font_face_status(f) != CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(f);
            return nullptr;
        }
        return f;
    }
};

FaceCache& faceCache() {
    static FaceCache cache;
    return cache;
}

bool selectFont(cairo_t* cr, const std::string& family, double size) {
    cairo_font_face_t* f = faceCache().face(family);
    if (!f) return false;
    cairo_set_font_face(cr, f);
    cairo_set_font_size(cr, size);
    // Glyph outlines are hinted fully below kFullHintingPixels, where an
    // unhinted stem smears over two pixel columns ("II" at 6 px reads as a
    // grey bar of three or four stems); larger text keeps its drawn shapes.
    // Metrics are never hinted: text sits where its position says, so a
    // partial repaint draws it exactly as the full one did.
    auto makeOptions = [](cairo_hint_style_t style) {
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(o, style);
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        return o;
    };
    static cairo_font_options_t* const small = makeOptions(CAIRO_HINT_STYLE_FULL);
    static cairo_font_options_t* const large = makeOptions(CAIRO_HINT_STYLE_SLIGHT);
    double dx = size, dy = 0;
    cairo_user_to_device_distance(cr, &dx, &dy);
    cairo_set_font_options(cr, std::hypot(dx, dy) < kFullHintingPixels ? small : large);
    return true;
}

} // namespace

bool registerFontFile(const std::string& path) {
    FcConfig* config = FcConfigGetCurrent();
    if (!config) return false;
    if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()))) return false;
    faceCache().clear();
    return true;
}

void drawText(cairo_t* cr, const std::string& text, const Rect& box, const std::string& family, double size,
              unsigned rgba, TextAlign align) {
    if (text.empty() || size <= 0) return;
    cairo_save(cr);
    if (!selectFont(cr, family, size)) {
        cairo_restore(cr);
        return;
    }
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    cairo_text_extents_t te;
    cairo_text_extents(cr, text.c_str(), &te);
    double x = box.left;
    if (align == TextAlign::kCenter)
        x = box.left + (box.width() - te.x_advance) / 2;
    else if (align == TextAlign::kRight)
        x = box.right - te.x_advance;
    // y is the baseline: with top 0, height 20, ascent 10 and descent 4 it is 13, leaving 3 units
    // free above and below.
    double y = box.top + (box.height() + fe.ascent - fe.descent) / 2;
    setSourceColor(cr, rgba);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
    cairo_new_path(cr); // show_text leaves a current point that the next path would join
    cairo_restore(cr);
}

double textWidth(cairo_t* cr, const std::string& text, const std::string& family, double size) {
    if (text.empty()) return 0;
    cairo_save(cr);
    // Stays 0 when no face can be found.
    double w = 0;
    if (selectFont(cr, family, size)) {
        cairo_text_extents_t te;
        cairo_text_extents(cr, text.c_str(), &te);
        w = te.x_advance;
    }
    cairo_restore(cr);
    return w;
}

} // namespace ambrel::ui
