#pragma once

#include "pluginterfaces/vst/vsttypes.h"

#include <string>
#include <vector>

namespace Steinberg::Vst {
class EditController;
}

namespace ambrel::ui {

class Control;

// Ties controls to the controller's parameters of their tags. A stepped
// parameter (step count above 0) gives its controls the range 0…stepCount and
// plain step values, a continuous one 0…1 and normalized values. Bound
// controls are remembered (one reference each) until unbound or cleared, so a
// parameter change never reaches a destroyed control.
class ParameterBinding {
public:
    explicit ParameterBinding(Steinberg::Vst::EditController* controller);
    ~ParameterBinding();
    ParameterBinding(const ParameterBinding&) = delete;
    ParameterBinding& operator=(const ParameterBinding&) = delete;

    // Binds the control to the parameter of its tag (again, if bound before);
    // a negative or unknown tag leaves it unbound. Sets range, default, value,
    // value text and, for segment buttons and option menus, the entries.
    void bind(Control* control);
    void unbind(Control* control);
    void clear();
    bool isBound(const Control* control) const;
    size_t size() const { return bindings.size(); }

    // A bound control's edits, reported to the controller (the host).
    void beginEdit(Control* control);
    void endEdit(Control* control);
    void valueChanged(Control* control);

    // The parameter changed on the controller: moves the bound controls of
    // the tag without reporting back.
    void parameterChanged(Steinberg::Vst::ParamID tag, Steinberg::Vst::ParamValue normalized);

    // The controller's text of a value (UTF-8; empty when it has none), and
    // the value of a text (false when the controller takes it for none, or
    // gives a value outside 0…1).
    std::string valueText(Steinberg::Vst::ParamID tag, Steinberg::Vst::ParamValue normalized) const;
    bool valueOfText(Steinberg::Vst::ParamID tag, const std::string& text, Steinberg::Vst::ParamValue& normalized) const;

private:
    struct Binding {
        Control* control;
        Steinberg::Vst::ParamID tag;
        Steinberg::int32 stepCount;
    };
    Steinberg::Vst::EditController* controller;
    std::vector<Binding> bindings;

    const Binding* find(const Control* control) const;
    void show(const Binding& b, Steinberg::Vst::ParamValue normalized);
    Steinberg::Vst::ParamValue normalizedOf(const Binding& b) const;
};

} // namespace ambrel::ui
