/*
 * Turns the class names and text attributes of a UI description into live views. A view is first
 * created with an empty rectangle and, for controls, the tag -1; a second call then gives it its
 * place, tooltip, font, colours and tag. That second step picks the attributes to read by the
 * view's actual type and can be run without a description, in which case colours must be written
 * as hex, tags as numbers, and fonts are ignored. Most attributes that are missing leave the view
 * as it was.
 */
#include "editor/ui/ViewFactory.h"

#include "editor/ui/Colors.h"
#include "editor/ui/Container.h"
#include "editor/ui/Control.h"
#include "editor/ui/Knob.h"
#include "editor/ui/OnOffButton.h"
#include "editor/ui/OptionMenu.h"
#include "editor/ui/SegmentButton.h"
#include "editor/ui/Slider.h"
#include "editor/ui/TextLabel.h"
#include "editor/ui/UIDescription.h"


namespace ambrel::ui::ViewFactory {

namespace {

const std::string* attribute(const UIAttributes& a, const char* name) { return a.getAttributeValue(name); }

bool color(const UIAttributes& a, const char* name, const UIDescription* description, unsigned& rgba) {
    const std::string* value = attribute(a, name);
    if (!value) return false;
    // Names known to the description win; the hex form is tried only after that lookup fails.
    if (description && description->lookupColor(*value, rgba)) return true;
    // Plain "#rrggbb[aa]" also without a description.
    if (value->size() == 7 || value->size() == 9) {
        if ((*value)[0] != '#') return false;
        char* end = nullptr;
        unsigned long v = std::strtoul(value->c_str() + 1, &end, 16);
        // Parsing must stop at the terminator, so "#12345g" is refused rather than read as a
        // shorter number.
        if (*end != '\0') return false;
        // Alpha sits in the lowest byte and is opaque when not given: "#ff8000" becomes
        // 0xFF8000FF.
        rgba = value->size() == 7 ? static_cast<unsigned>((v << 8) | 0xFF) : static_cast<unsigned>(v);
        return true;
    }
    return false;
}

// The fallback applies only to a missing attribute. Any other text, "True" included, counts as
// false.
bool isTrue(const UIAttributes& a, const char* name, bool fallback) {
    const std::string* value = attribute(a, name);
    if (!value) return fallback;
    return *value == "true" || *value == "1" || *value == "yes";
}

// A missing or different orientation means horizontal.
bool vertical(const UIAttributes& a) {
    const std::string* o = attribute(a, "orientation");
    return o && *o == "vertical";
}

} // namespace

// Two numbers "a, b", read the same whatever the process's locale.
bool parsePair(const std::string& text, double& a, double& b) {
    // Parsed into a local first, so a and b keep the caller's values when the text is not a pair.
    Point p;
    if (!parsePoint(text, p)) return false;
    a = p.x;
    b = p.y;
    return true;
}

// A tag name of the description, else a plain non-negative number, else -1.
int32_t resolveTag(const std::string& value, const UIDescription* description) {
    // With a description its answer is final; the number parsing below serves only calls without
    // one.
    if (description) return description->resolveTag(value);
    int32_t tag = -1;
    return parseTagNumber(value, tag) ? tag : -1;
}

View* create(const std::string& className, const UIAttributes& a, IControlListener* listener) {
    const Rect empty{};
    if (className == "Container") return new Container(empty);
    if (className == "TextLabel") return new TextLabel(empty);
    if (className == "Knob") return new Knob(empty, listener, -1);
    // Orientation is a constructor argument, so it is read here; applyAttributes does not look at
    // it.
    if (className == "Slider") return new Slider(empty, listener, -1, vertical(a) ? Slider::kVertical : Slider::kHorizontal);
    if (className == "OnOffButton") return new OnOffButton(empty, listener, -1);
    if (className == "SegmentButton")
        return new SegmentButton(empty, listener, -1, vertical(a) ? SegmentButton::kVertical : SegmentButton::kHorizontal);
    if (className == "OptionMenu") return new OptionMenu(empty, listener, -1);
    return nullptr;
}

void applyAttributes(View* view, const UIAttributes& a, const UIDescription* description) {
    if (!view) return;
    double x = 0, y = 0, w = 0, h = 0;
    const std::string* origin = attribute(a, "origin");
    const std::string* size = attribute(a, "size");
    // A missing or unreadable origin leaves x and y at 0.
    if (origin) parsePair(*origin, x, y);
    // A readable size replaces the whole rectangle: origin "10, 20" with size "100, 30" gives 10,
    // 20, 110, 50. Without one, an origin only moves the view and keeps its width and height: from
    // left 5 to x 12 is an offset of 7.
    if (size && parsePair(*size, w, h))
        view->setViewSize({x, y, x + w, y + h});
    else if (origin)
        view->setViewSize(view->getViewSize().offset(x - view->getViewSize().left, y - view->getViewSize().top));

    if (const std::string* tip = attribute(a, "tooltip")) view->setTooltip(*tip);

    const UIFont* font = nullptr;
    // Fonts exist only by name in the description, so without one the pointer stays null and the
    // view keeps its own font.
    if (const std::string* f = attribute(a, "font"); f && description) font = description->lookupFont(*f);
    const std::string* title = attribute(a, "title");
    unsigned rgba = 0;

    // The type checks run in order and each of the first three branches returns, so a view is
    // handled by the first type that matches.
    if (auto* label = dynamic_cast<TextLabel*>(view)) {
        if (title) label->setText(title->c_str());
        if (font) {
            label->setFontName(font->family);
            label->setFontSize(font->size);
        }
        if (color(a, "font-color", description, rgba)) label->setFontColor(rgba);
        if (color(a, "back-color", description, rgba)) {
            label->setBackColor(rgba);
            label->setTransparency(false);
        }
        // An explicit "transparent" decides. Without it the label is opaque exactly when a
        // back-color attribute is present, whether or not its colour could be read.
        label->setTransparency(isTrue(a, "transparent", !attribute(a, "back-color")));
        // An unknown alignment changes nothing.
        if (const std::string* align = attribute(a, "text-alignment")) {
            if (*align == "left") label->setHoriAlign(TextLabel::kLeft);
            if (*align == "right") label->setHoriAlign(TextLabel::kRight);
            if (*align == "center") label->setHoriAlign(TextLabel::kCenter);
        }
        return;
    }
    if (auto* container = dynamic_cast<Container*>(view)) {
        if (color(a, "background-color", description, rgba)) container->setBackgroundColor(rgba);
        if (color(a, "frame-color", description, rgba)) container->setFrameColor(rgba);
        double radius = 0;
        // The radius is set only when the text parses as a number, so a bad value keeps the
        // container's current one.
        if (const std::string* r = attribute(a, "round-radius"); r && parseNumber(*r, radius))
            container->setRoundRadius(radius);
        if (title) container->setTitle(*title);
        if (font) {
            container->setFontName(font->family);
            container->setFontSize(font->size);
        }
        if (color(a, "font-color", description, rgba)) container->setFontColor(rgba);
        return;
    }
    // Reached by containers that are not a Container; of the attributes below the tooltip they
    // take just the background colour.
    if (auto* container = dynamic_cast<ViewContainer*>(view)) {
        if (color(a, "background-color", description, rgba)) container->setBackgroundColor(rgba);
        return;
    }
    if (auto* control = dynamic_cast<Control*>(view)) {
        if (title) control->setTitle(*title);
        if (font) {
            control->setFontName(font->family);
            control->setFontSize(font->size);
        }
        if (color(a, "font-color", description, rgba)) control->setFontColor(rgba);
        if (color(a, "color", description, rgba)) control->setColor(rgba);
        if (color(a, "back-color", description, rgba)) control->setBackColor(rgba);
        if (color(a, "frame-color", description, rgba)) control->setFrameColor(rgba);
        // Set on every call, so applying attributes without "show-value" turns the display off.
        control->setShowValue(isTrue(a, "show-value", false));
        // Done last, since setting the tag tells the listener, which then meets a control with its
        // title, font and colours in place. Without the attribute the control keeps the tag it
        // has, -1 after create().
        if (const std::string* tag = attribute(a, "control-tag")) control->setTag(resolveTag(*tag, description));
    }
}

} // namespace ambrel::ui::ViewFactory
