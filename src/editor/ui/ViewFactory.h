#pragma once

#include "editor/ui/UIAttributes.h"

#include <cstdint>
#include <string>

namespace ambrel::ui {

class View;
class IControlListener;
class UIDescription;

// Builds the description's view classes (Container, TextLabel, Knob, Slider,
// OnOffButton, SegmentButton, OptionMenu) and applies the common attributes.
namespace ViewFactory {

// A new view of the class (one reference for the caller); controls get the
// listener. Null for an unknown class.
View* create(const std::string& className, const UIAttributes& attributes, IControlListener* listener);

// origin/size, colours, font, title, the class's own attributes and, for
// controls, the control tag (setTag, which tells the control's listener).
void applyAttributes(View* view, const UIAttributes& attributes, const UIDescription* description);

// A control-tag value: a tag name of the description or a number; -1 if neither.
int32_t resolveTag(const std::string& value, const UIDescription* description);

// "x, y" pairs of the description; false when the text is not two numbers.
bool parsePair(const std::string& text, double& a, double& b);

} // namespace ViewFactory

} // namespace ambrel::ui
