#pragma once

#include "editor/ui/View.h"

#include <string>

namespace ambrel::ui {

// A container with the panel's look: an optional rounded panel with a thin
// outline and a heading at its top.
class Container : public ViewContainer {
public:
    explicit Container(const Rect& size);

    void setFrameColor(unsigned rgba) { frameColor = rgba; hasFrame = true; }
    void setRoundRadius(double r) { roundRadius = r; }
    void setTitle(const std::string& t) { title = t; }
    const std::string& getTitle() const { return title; }
    void setFontName(const std::string& name) { fontName = name; }
    void setFontSize(double units) { fontSize = units; }
    void setFontColor(unsigned rgba) { fontColor = rgba; }

protected:
    ~Container() override;
    void drawBackground(cairo_t* cr) override;

private:
    unsigned frameColor = 0;
    bool hasFrame = false;
    double roundRadius = 0;
    std::string title;
    std::string fontName;
    double fontSize = 3.6;
    unsigned fontColor = 0xE8D8C0FF;
};

} // namespace ambrel::ui
