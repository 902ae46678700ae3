#pragma once

#include "editor/ui/EditorDelegate.h"
#include "plugin/Controller.h"

#include <memory>
#include <string>
#include <vector>

namespace ambrel::editor {
class PresetBar;
class PresetBrowser;
} // namespace ambrel::editor

namespace ambrel::ui {
class Editor;
class Slider;
class TextLabel;
class View;
} // namespace ambrel::ui

namespace VSTGUI {
class CVCFView;
}

namespace Steinberg::Vst::AmbrelSynth {

// The edit controller of the plug-in variant with an editor: Controller plus
// the editor built from "ambrelvst3.uidesc". As the editor's delegate it
// creates the filter response view, the envelope views and the relabelling
// "Mod FX" caption, and it keeps the LFO-rate and delay-time sliders' stepped
// display in step with tempo sync.
class ControllerWithUI : public Controller, public ambrel::ui::EditorDelegate {
public:
    static const FUID cid;
    static FUnknown* createInstance(void* context);

    ControllerWithUI();
    ~ControllerWithUI() override;

    tresult PLUGIN_API setParamNormalized(ParamID tag, ParamValue value) SMTG_OVERRIDE;
    // Controller's reading, then the preset bar names the sound if it is a preset's.
    tresult PLUGIN_API setComponentState(IBStream* state) SMTG_OVERRIDE;
    // The controller's own state: the editor's zoom once the user chose one.
    // A stream without it (an empty one, as older versions left) loads and
    // changes nothing.
    tresult PLUGIN_API setState(IBStream* state) SMTG_OVERRIDE;
    tresult PLUGIN_API getState(IBStream* state) SMTG_OVERRIDE;
    IPlugView* PLUGIN_API createView(FIDString name) SMTG_OVERRIDE;
    void updateParamAText(double normalizedMode) override;

    // EditorDelegate
    ambrel::ui::View* createCustomView(const std::string& name, const ambrel::ui::UIAttributes& attributes,
                                       const ambrel::ui::UIDescription* description,
                                       ambrel::ui::Editor* editor) override;
    ambrel::ui::View* verifyView(ambrel::ui::View* view, const ambrel::ui::UIAttributes& attributes,
                                 const ambrel::ui::UIDescription* description, ambrel::ui::Editor* editor) override;
    void willClose(ambrel::ui::Editor* editor) override;

    // The filter response view, created on first use.
    VSTGUI::CVCFView* getVcfView();

    // What the editor and the tests look at.
    int32 getModFxMode() const { return modFxMode; }
    ambrel::ui::TextLabel* getModFxParamLabel() const { return modFxParamLabel; }
    ambrel::ui::Slider* getLfo1RateSlider() const { return lfo1RateSlider; }
    ambrel::ui::Slider* getLfo2RateSlider() const { return lfo2RateSlider; }
    ambrel::ui::Slider* getDelayTimeLSlider() const { return delayTimeLSlider; }
    ambrel::ui::Slider* getDelayTimeRSlider() const { return delayTimeRSlider; }
    bool hasVcfView() const { return vcfView != nullptr; }
    ambrel::editor::PresetBar* getPresetBar() const { return presetBar; }

    // The factory and user presets of the preset bar, made on first use: the
    // bundle's Contents/Resources/Presets and the per-user folder under $HOME.
    ambrel::editor::PresetBrowser& presetBrowser();

    // Zoom factors of the editor, in menu order, and the one it opens with.
    static const std::vector<double>& editorZoomFactors();
    static constexpr double kDefaultZoom = 3.0;
    // The zoom the next editor opens with: the user's last choice (kept for
    // the controller's lifetime and in its state), else 0 (then the editor
    // opens at the default, scaled by the host's content scale factor).
    double getRememberedZoom() const { return rememberedZoom; }

protected:
    void editorDestroyed(EditorView* editor) SMTG_OVERRIDE;
    // "<bundle>/Contents/Resources" of the module; empty when the bundle
    // cannot be found. Tests point it elsewhere.
    virtual std::string resourcesDirectory();
    // The home folder whose .vst3/presets holds the user's presets ($HOME).
    virtual std::string homeDirectory();

private:
    IPlugView* makeView(FIDString name);
    void editorHooks(ParamID tag, ParamValue value);
    void forgetViews();
    bool builds(ambrel::ui::Editor* editor);

    VSTGUI::CVCFView* vcfView = nullptr; // one reference held here while recorded
    ambrel::ui::TextLabel* modFxParamLabel = nullptr;
    bool lfo1TempoSync = false;
    bool lfo2TempoSync = false;
    bool delayTempoSync = false;
    ambrel::ui::Slider* lfo1RateSlider = nullptr;
    ambrel::ui::Slider* lfo2RateSlider = nullptr;
    ambrel::ui::Slider* delayTimeLSlider = nullptr;
    ambrel::ui::Slider* delayTimeRSlider = nullptr;
    int32 modFxMode = 0;
    ambrel::editor::PresetBar* presetBar = nullptr;

    // Preset loads as host edits: beginEdit, setParamNormalized, performEdit, endEdit.
    class PresetEdits;
    std::unique_ptr<PresetEdits> presetEdits;
    std::unique_ptr<ambrel::editor::PresetBrowser> presets;
    double rememberedZoom = 0;

    struct LiveEditor {
        EditorView* view;
        ambrel::ui::Editor* editor;
    };
    std::vector<LiveEditor> editors; // every live editor of this controller
    ambrel::ui::Editor* recordingEditor = nullptr; // the editor whose views are recorded

    static bool fontRegistered;
};

} // namespace Steinberg::Vst::AmbrelSynth
