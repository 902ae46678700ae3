/*
 * Holds a text and its look, which draw() reads at each repaint. setText() requests a repaint when
 * the text changes, while the look setters only store their value, so a change to a visible label
 * shows at the next repaint.
 */
#pragma once

#include "editor/ui/View.h"

#include <string>

namespace ambrel::ui {

// A line of text. Style bits: kNoBackground is the default look.
class TextLabel : public View {
public:
    TextLabel(const Rect& size, const char* text = "");

    void setText(const char* t);
    const std::string& getText() const { return text; }

    void setFontName(const std::string& name) { fontName = name; }
    void setFontSize(double points) { fontSize = points; }
    void setFontColor(unsigned rgba) { fontColor = rgba; }
    void setBackColor(unsigned rgba) { backColor = rgba; }
    void setTransparency(bool t) { transparent = t; }
    enum Align : int { kLeft, kCenter, kRight };
    void setHoriAlign(int a) { align = a; }
    void setStyle(int s) { style = s; }

    void draw(cairo_t* cr) override;
    // The label does not ask for mouse input.
    bool wantsMouse() const override { return false; }

protected:
    ~TextLabel() override;

private:
    std::string text;
    std::string fontName;
    double fontSize = 6;
    // Colors are 0xRRGGBBAA, so this one is opaque.
    unsigned fontColor = 0xE8D8C0FF;
    unsigned backColor = 0;
    bool transparent = true;
    int align = kCenter;
    int style = 0;
};

} // namespace ambrel::ui
