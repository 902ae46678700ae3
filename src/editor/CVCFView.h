#pragma once

#include "editor/FilterResponse.h"
#include "editor/GlowViewFrame.h"
#include "editor/ui/Control.h"
#include "params/ParamRows.h"

#include <cstdint>

namespace VSTGUI {

// Plots the magnitude response of the voice filter as the "VCF" controls set
// it: a glowing curve over a filled area, 50 Hz to 20 kHz across the view,
// −36 dB to +36 dB from bottom to top. It edits nothing. The editor controller
// keeps the one instance (also while no editor is open), hands it the
// editor's "VCF" controls while the view tree is built and tells it about host
// changes of "VCF" parameters.
class CVCFView : public GlowViewFrame, public ambrel::ui::IControlListener {
public:
    explicit CVCFView(const ambrel::ui::Rect& viewSize);

    // Any change of a known control redraws the plot.
    void valueChanged(ambrel::ui::Control* control) override;

    // Keeps the control of Slope, Type, Shape, Resonance or Cutoff by its
    // parameter id (tag & 31: 0 … 4; others are ignored) and listens to it.
    // The view holds a reference to each control it knows, so that the order
    // in which a closing editor releases its views does not matter.
    void addControl(ambrel::ui::Control* control);
    ambrel::ui::Control* getControl(int32_t paramId) const;

    // A host change of the "VCF" parameter paramId: redraw unless the user is
    // editing that control (its own changes redraw the plot then). Slope
    // (id 0) needs both the slope and the type control known and idle.
    void setParamNormalized(int32_t paramId);

    // Leaving the tree drops the controls: a view kept for the next editor
    // never touches a closed editor's controls.
    void removed() override;

    // The settings the plot is drawn for; false unless all five controls are
    // known.
    bool readSettings(ambrel::editor::FilterSettings& settings) const;

    // The responses in dB (see editor/FilterResponse.h).
    static void response(float* output, int32_t count, double cutoff, double resonance, double shape, int32_t order,
                         int32_t ladder);
    static void moogResponse(float* output, int32_t count, double cutoff, double resonance);

    // Columns plotted at most; a wider viewport shows the first ones only
    // (the area fill takes no more).
    static constexpr int32_t kMaxColumns = 2000;

protected:
    ~CVCFView() override;
    void drawGlow(bool drawing) override;

private:
    // The filter's first five rows by parameter id, which indexes the controls.
    enum ParamId : int32_t {
        kSlope = Steinberg::Vst::AmbrelSynth::param::vcf::slope.paramId,
        kType = Steinberg::Vst::AmbrelSynth::param::vcf::type.paramId,
        kShape = Steinberg::Vst::AmbrelSynth::param::vcf::shape.paramId,
        kResonance = Steinberg::Vst::AmbrelSynth::param::vcf::resonance.paramId,
        kCutoff = Steinberg::Vst::AmbrelSynth::param::vcf::cutoff.paramId,
        kControlCount
    };
    static_assert(kSlope == 0 && kType == kSlope + 1 && kShape == kType + 1 && kResonance == kShape + 1 &&
                      kCutoff == kResonance + 1,
                  "the view indexes its controls by these ids");
    static bool idle(const ambrel::ui::Control* control);
    void forgetControls();

    ambrel::ui::Control* controls[kControlCount] = {};
    float curve[kMaxColumns] = {};
};

} // namespace VSTGUI
