/*
 * Collects the five filter controls and plots the response they describe. A control's change, or a
 * host change reported by the controller, only requests a frame; drawGlow then reads the current
 * values, fills curve with one level per pixel column and draws it as line and area. Until all
 * five controls are known, nothing is plotted.
 */
#include "editor/CVCFView.h"

#include "editor/AmbrelGlowDraw.h"

#include <algorithm>
#include <cmath>

namespace VSTGUI {

using ambrel::ui::Control;
using ambrel::ui::Rect;

CVCFView::CVCFView(const Rect& viewSize) : GlowViewFrame(viewSize) {}

CVCFView::~CVCFView() { forgetControls(); }

void CVCFView::addControl(Control* control) {
    if (!control) return;
    // Only the parameter part of the tag is looked at, so the caller must pass filter controls
    // alone; an untagged -1 gives 31 and is ignored.
    const int32_t id = Steinberg::Vst::AmbrelSynth::tagParam(static_cast<uint32_t>(control->getTag()));
    if (id >= kControlCount) return;
    Control*& known = controls[id];
    // A control offered twice must not gain a second reference, since forgetControls gives back
    // just one.
    if (known == control) return;
    if (known) {
        known->unregisterControlListener(this);
        known->forget();
    }
    control->remember();
    control->registerControlListener(this);
    known = control;
}

Control* CVCFView::getControl(int32_t paramId) const {
    return paramId >= 0 && paramId < kControlCount ? controls[paramId] : nullptr;
}

// Cleared slots are skipped, so the destructor can run this again after removed.
void CVCFView::forgetControls() {
    for (Control*& control : controls) {
        if (!control) continue;
        control->unregisterControlListener(this);
        control->forget();
        control = nullptr;
    }
}

void CVCFView::removed() {
    forgetControls();
    GlowViewFrame::removed();
}

bool CVCFView::idle(const Control* control) { return control && control->getEditing() <= 0; }

// The controller calls this before the new value is stored, so no value is read here. Id 3 asks
// about resonance alone, id 7 does nothing.
void CVCFView::setParamNormalized(int32_t paramId) {
    bool redraw = false;
    if (paramId == kSlope) redraw = idle(controls[kSlope]) && idle(controls[kType]);
    else if (paramId > kSlope && paramId < kControlCount) redraw = idle(controls[paramId]);
    if (redraw) setDirty();
}

void CVCFView::valueChanged(Control*) { invalid(); }

bool CVCFView::readSettings(ambrel::editor::FilterSettings& settings) const {
    for (const Control* control : controls)
        if (!control) return false;
    // The binding gives the stepped Slope and Type their plain values, the
    // continuous ones their normalized values.
    settings.slope = static_cast<int32_t>(std::lroundf(controls[kSlope]->getValue()));
    // Rounding takes 1.9999 to 2, where a plain cast would give 1.
    settings.type = static_cast<int32_t>(std::lroundf(controls[kType]->getValue()));
    settings.shape = controls[kShape]->getValue();
    settings.resonance = controls[kResonance]->getValue();
    settings.cutoff = controls[kCutoff]->getValue();
    return true;
}

void CVCFView::drawGlow(bool drawing) {
    const int32_t width = getViewportWidth();
    const int32_t height = getViewportHeight();
    ambrel::editor::FilterSettings settings;
    if (drawing && readSettings(settings)) {
        // A viewport wider than kMaxColumns plots its first kMaxColumns columns.
        const int32_t columns = std::min(width, kMaxColumns);
        ambrel::editor::plotFilterResponse(curve, columns, height, settings);

        enableGlowBlending();
        // The point size follows the full width, not the plotted columns: a width of 2400 plots
        // 2000 columns with points of 69.
        AmbrelGlowDraw::drawGlowline(0.0f, curve, columns, std::roundf(static_cast<float>(width) / 35.0f));
        AmbrelGlowDraw::gradientFillArea(0.0f, curve, columns);
    }
}

void CVCFView::response(float* output, int32_t count, double cutoff, double resonance, double shape, int32_t order,
                        int32_t ladder) {
    // Unqualified, the name would find this member and recurse.
    ambrel::editor::response(output, count, cutoff, resonance, shape, order, ladder);
}

void CVCFView::moogResponse(float* output, int32_t count, double cutoff, double resonance) {
    ambrel::editor::moogResponse(output, count, cutoff, resonance);
}

} // namespace VSTGUI
