#pragma once

#include "editor/ui/View.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ambrel::ui {

class Control;

// Receives a control's edits. Only valueChanged must be implemented.
class IControlListener {
public:
    virtual void valueChanged(Control* control) = 0;
    virtual void controlBeginEdit(Control*) {}
    virtual void controlEndEdit(Control*) {}
    virtual void controlTagWillChange(Control*) {}
    virtual void controlTagDidChange(Control*) {}

protected:
    ~IControlListener() = default;
};

// A view with a value between getMin() and getMax() (0…1 unless the
// parameter binding gives a stepped parameter its step range), a tag and
// listeners. The main listener (normally the editor) is told of edits and tag
// changes; further listeners registered with registerControlListener hear
// value changes and edits as well.
class Control : public View {
public:
    Control(const Rect& size, IControlListener* listener = nullptr, int32_t tag = -1);

    int32_t getTag() const { return tag; }
    int32_t contextTagAt(Point) const override { return tag; }
    // Tells the main listener before and after the change (the editor binds the
    // control to the parameter of the new tag).
    virtual void setTag(int32_t newTag);

    IControlListener* getListener() const { return listener; }
    void setListener(IControlListener* l) { listener = l; }
    void registerControlListener(IControlListener* l);
    void unregisterControlListener(IControlListener* l);

    float getValue() const { return value; }
    virtual void setValue(float v); // limited to min…max
    float getMin() const { return minValue; }
    float getMax() const { return maxValue; }
    void setMin(float v) { minValue = v; }
    void setMax(float v) { maxValue = v; }
    float getValueNormalized() const;
    virtual void setValueNormalized(float v);
    float getDefaultValue() const { return defaultValue; }
    void setDefaultValue(float v) { defaultValue = v; }

    // Edit bracket: counts nested edits; the first begin and the last end are
    // reported to the listeners.
    void beginEdit();
    void endEdit();
    bool isEditing() const { return editCount > 0; }
    int32_t getEditing() const { return editCount; }

    // Reports the current value to every listener.
    virtual void valueChanged();

    // Display text of the value, set by the parameter binding (may be empty).
    void setValueText(const char* text);
    const char* getValueText() const { return valueText.c_str(); }

    // The look, from the description's common attributes: a caption, its font
    // (family and size in units), and the accent, background and outline colours.
    void setTitle(const std::string& t);
    const std::string& getTitle() const { return title; }
    void setFontName(const std::string& name) { fontName = name; }
    const std::string& getFontName() const { return fontName; }
    void setFontSize(double units) { fontSize = units; }
    double getFontSize() const { return fontSize; }
    void setFontColor(unsigned rgba) { fontColor = rgba; }
    unsigned getFontColor() const { return fontColor; }
    void setColor(unsigned rgba) { color = rgba; }
    unsigned getColor() const { return color; }
    void setBackColor(unsigned rgba) { backColor = rgba; }
    unsigned getBackColor() const { return backColor; }
    void setFrameColor(unsigned rgba) { frameColor = rgba; }
    unsigned getFrameColor() const { return frameColor; }
    // Always show the value text (knobs and sliders otherwise show it while
    // being edited or under the pointer).
    void setShowValue(bool s) { showValue = s; }
    bool getShowValue() const { return showValue; }

    // Hover: the frame tells the control under the pointer.
    void setHovered(bool h);
    bool isHovered() const { return hovered; }
    // Whether the value text is to be drawn now.
    bool valueTextShown() const { return showValue || hovered || editCount > 0; }

    // Wheel: small steps of the normalized value. A burst of notches is one
    // edit, which ends after a pause of kWheelPauseSeconds (or when the
    // control is clicked or leaves the shown tree).
    MouseResult onMouseWheel(Point where, float distance, MouseButtons buttons) override;
    static constexpr double kWheelPauseSeconds = 0.5;
    bool inWheelGesture() const { return wheelEditing; }
    void removed() override;
    // Sets the default value as one edit (double-click on knobs and sliders).
    void resetToDefault();

protected:
    ~Control() override;
    // Step of one wheel notch on the normalized scale: 1 % of the range, or
    // one step when the range counts steps.
    virtual double wheelStep() const;
    // Ends the edit of a wheel burst now, if one is open.
    void endWheelGesture();

private:
    IControlListener* listener = nullptr;
    std::vector<IControlListener*> extraListeners;
    int32_t tag = -1;
    float value = 0;
    float minValue = 0;
    float maxValue = 1;
    float defaultValue = 0.5f;
    int32_t editCount = 0;
    std::string valueText;
    std::string title;
    std::string fontName;
    double fontSize = 3.2;
    unsigned fontColor = 0xE8D8C0FF;
    unsigned color = 0xFF9A2EFF;
    unsigned backColor = 0x120804FF;
    unsigned frameColor = 0x4A2C18FF;
    bool showValue = false;
    bool hovered = false;
    bool wheelEditing = false;
    uint64_t wheelTimer = 0; // the frame's timer that ends the wheel edit
};

} // namespace ambrel::ui
