/*
 * Keeps controls and the controller's parameters in step, in both directions. Binding sets a
 * control's range from the parameter's step count, and show and normalizedOf then convert between
 * normalized values and that range. An edit goes from the control to the controller and to the
 * other controls of the same tag, then to the host; a change from the controller only moves the
 * controls. The list of bindings owns one reference per entry, so entries and references must be
 * added and dropped together.
 */
#include "editor/ui/ParameterBinding.h"

#include "editor/ui/Control.h"
#include "editor/ui/OptionMenu.h"
#include "editor/ui/SegmentButton.h"
#include "editor/ui/Utf8.h"

#include "public.sdk/source/vst/vsteditcontroller.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace ambrel::ui {

using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

namespace {

// UTF-16 of the SDK to UTF-8.
std::string toUtf8(const Steinberg::Vst::TChar* s) {
    std::string out;
    for (; *s; ++s) {
        uint32_t c = static_cast<uint16_t>(*s);
        // Looking at s[1] stays within the string, since at worst it is the terminator. The pair
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(s[1]) - 0xDC00);
            ++s;
        }
        appendUtf8(out, c);
    }
    return out;
}

} // namespace

std::string ParameterBinding::valueText(ParamID tag, ParamValue normalized) const {
    Steinberg::Vst::String128 text{};
    if (!controller || controller->getParamStringByValue(tag, normalized, text) != Steinberg::kResultOk) return {};
    // Guarantees that toUtf8 finds an end even if the controller filled the whole buffer.
    text[127] = 0;
    return toUtf8(text);
}

bool ParameterBinding::valueOfText(ParamID tag, const std::string& utf8, ParamValue& normalized) const {
    if (!controller) return false;
    // UTF-16 for the controller, cut to what its strings hold.
    Steinberg::Vst::String128 text{};
    size_t n = 0;
    for (char32_t c : utf8ToCharacters(utf8)) {
        const size_t units = c >= 0x10000 ? 2 : 1;
        // One of the 128 units is kept for the terminator. A surrogate pair that does not fit is
        // dropped whole rather than split.
        if (n + units > 127) break;
        if (units == 2) {
            // For 0x1F600 the offset is 0xF600: its upper bits 0x3D give D83D, its lower ten bits
            // 0x200 give DE00.
            text[n++] = static_cast<Steinberg::Vst::TChar>(0xD800 + ((c - 0x10000) >> 10));
            text[n++] = static_cast<Steinberg::Vst::TChar>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            text[n++] = static_cast<Steinberg::Vst::TChar>(c);
        }
    }
    text[n] = 0;
    // Starts out of range, so that a controller that reports success without setting a value is
    // still refused. The caller's normalized is written only on success.
    ParamValue value = -1;
    if (controller->getParamValueByString(tag, text, value) != Steinberg::kResultOk) return false;
    if (!(value >= 0.0 && value <= 1.0)) return false; // NaN too
    normalized = value;
    return true;
}

ParameterBinding::ParameterBinding(Steinberg::Vst::EditController* c) : controller(c) {}

ParameterBinding::~ParameterBinding() { clear(); }

// The pointer leads into the vector and holds only until a binding is added or removed.
const ParameterBinding::Binding* ParameterBinding::find(const Control* control) const {
    for (const Binding& b : bindings)
        if (b.control == control) return &b;
    return nullptr;
}

bool ParameterBinding::isBound(const Control* control) const { return find(control) != nullptr; }

void ParameterBinding::bind(Control* control) {
    if (!control) return;
    // Removes an earlier binding first, so a control is listed once and holds one reference here.
    unbind(control);
    // ParamID is unsigned, so a negative tag must be stopped before the cast turns it into a large
    // id.
    if (!controller || control->getTag() < 0) return;
    const auto tag = static_cast<ParamID>(control->getTag());
    Steinberg::Vst::Parameter* parameter = controller->getParameterObject(tag);
    if (!parameter) return;
    const Steinberg::Vst::ParameterInfo& info = parameter->getInfo();
    Binding b{control, tag, std::max<Steinberg::int32>(info.stepCount, 0)};
    control->remember();
    bindings.push_back(b);

    if (b.stepCount > 0) {
        const auto steps = static_cast<float>(b.stepCount);
        control->setMin(0);
        control->setMax(steps);
        // With a step count of 4, a normalized default of 0.5 becomes step 2.
        control->setDefaultValue(std::round(static_cast<float>(info.defaultNormalizedValue) * steps));
        std::vector<std::string> entries;
        // A step count of 4 means five entries, for 0, 0.25, 0.5, 0.75 and 1.
        for (Steinberg::int32 i = 0; i <= b.stepCount; ++i)
            entries.push_back(valueText(tag, static_cast<ParamValue>(i) / b.stepCount));
        if (auto* segments = dynamic_cast<SegmentButton*>(control)) segments->setEntries(entries);
        if (auto* menu = dynamic_cast<OptionMenu*>(control)) menu->setEntries(entries);
    } else {
        control->setMin(0);
        control->setMax(1);
        control->setDefaultValue(static_cast<float>(info.defaultNormalizedValue));
    }
    // Comes after the range is set, because show writes the value in that range.
    show(b, controller->getParamNormalized(tag));
}

void ParameterBinding::unbind(Control* control) {
    auto it = std::find_if(bindings.begin(), bindings.end(), [&](const Binding& b) { return b.control == control; });
    if (it == bindings.end()) return;
    // The entry goes before the reference: forget() may destroy the control, and no binding may
    // point to it then.
    bindings.erase(it);
    control->forget();
}

void ParameterBinding::clear() {
    std::vector<Binding> old;
    // The list is already empty while the references are dropped, so a call back into this object
    // finds no binding to a dying control.
    old.swap(bindings);
    for (const Binding& b : old) b.control->forget();
}

// With 4 steps, 0.6 sets the control to round(2.4) = 2, while the text is asked for 0.6 itself.
void ParameterBinding::show(const Binding& b, ParamValue normalized) {
    normalized = std::clamp(normalized, 0.0, 1.0);
    if (b.stepCount > 0)
        b.control->setValue(static_cast<float>(std::round(normalized * b.stepCount)));
    else
        b.control->setValueNormalized(static_cast<float>(normalized));
    b.control->setValueText(valueText(b.tag, normalized).c_str());
    b.control->invalid();
}

// Rounds to a whole step before dividing: a control at 2.6 of 4 steps counts as 3 and reports
// 0.75.
ParamValue ParameterBinding::normalizedOf(const Binding& b) const {
    if (b.stepCount > 0) {
        double plain = std::clamp(std::round(static_cast<double>(b.control->getValue())), 0.0,
                                  static_cast<double>(b.stepCount));
        return plain / b.stepCount;
    }
    return std::clamp(static_cast<double>(b.control->getValue()), 0.0, 1.0);
}

void ParameterBinding::beginEdit(Control* control) {
    // A binding exists only where bind had a controller, so a found entry implies a usable
    // pointer.
    if (const Binding* b = find(control)) controller->beginEdit(b->tag);
}

void ParameterBinding::endEdit(Control* control) {
    if (const Binding* b = find(control)) controller->endEdit(b->tag);
}

void ParameterBinding::valueChanged(Control* control) {
    const Binding* found = find(control);
    if (!found) return;
    const Binding b = *found; // the vector may change below
    const ParamValue normalized = normalizedOf(b);
    // A change outside an edit (a click) still reaches the host in a bracket.
    const bool bracket = !control->isEditing();
    if (bracket) controller->beginEdit(b.tag);
    // setParamNormalized may call back parameterChanged (through the editor);
    // the other controls of the tag are moved here as well for controllers that do not.
    controller->setParamNormalized(b.tag, normalized);
    // Works on a copy because showing a value may change the bindings; isBound then skips controls
    // dropped meanwhile. The edited control is included, which snaps it to its step and refreshes
    // its text.
    auto others = bindings;
    for (const Binding& other : others)
        if (other.tag == b.tag && isBound(other.control)) show(other, normalized);
    controller->performEdit(b.tag, normalized);
    if (bracket) controller->endEdit(b.tag);
}

void ParameterBinding::parameterChanged(ParamID tag, ParamValue normalized) {
    // The same copy and check as in valueChanged; no edit is begun or performed here.
    auto matching = bindings;
    for (const Binding& b : matching)
        if (b.tag == tag && isBound(b.control)) show(b, normalized);
}

} // namespace ambrel::ui
