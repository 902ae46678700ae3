#pragma once

#include "editor/ui/View.h"

#include <functional>
#include <string>

namespace ambrel::ui {

// A button with a caption that runs an action when clicked: pressed and
// released over it with the left button. It is bound to no parameter. With
// the menu look it shows its caption on the left and a chevron on the right,
// as a field that opens a menu.
class PushButton : public View {
public:
    PushButton(const Rect& size, std::string title, std::function<void()> action);

    void setTitle(const std::string& t);
    const std::string& getTitle() const { return title; }
    void setAction(std::function<void()> a) { action = std::move(a); }
    void setMenuLook(bool menu) { menuLook = menu; }

    void setFontName(const std::string& name) { fontName = name; }
    void setFontSize(double units) { fontSize = units; }
    void setFontColor(unsigned rgba) { fontColor = rgba; }
    void setColor(unsigned rgba) { color = rgba; }
    void setBackColor(unsigned rgba) { backColor = rgba; }
    void setFrameColor(unsigned rgba) { frameColor = rgba; }

    bool isPressed() const { return pressed; }

    void draw(cairo_t* cr) override;
    MouseResult onMouseDown(Point where, MouseButtons buttons) override;
    MouseResult onMouseMoved(Point where, MouseButtons buttons) override;
    MouseResult onMouseUp(Point where, MouseButtons buttons) override;
    MouseResult onMouseCancel() override;

protected:
    ~PushButton() override;

private:
    std::string title;
    std::function<void()> action;
    bool menuLook = false;
    bool pressed = false;
    std::string fontName;
    double fontSize = 3.2;
    unsigned fontColor = 0xE8D8C0FF;
    unsigned color = 0xFF9A2EFF;
    unsigned backColor = 0x120804FF;
    unsigned frameColor = 0x4A2C18FF;
};

} // namespace ambrel::ui
