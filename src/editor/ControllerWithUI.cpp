#include "editor/ControllerWithUI.h"

#include "editor/CADSRView.h"
#include "editor/CVCFView.h"
#include "editor/PresetBar.h"
#include "editor/presets/PresetBrowser.h"
#include "editor/gls/Resources.h"
#include "editor/ui/Editor.h"
#include "editor/ui/Fonts.h"
#include "editor/ui/OnOffButton.h"
#include "editor/ui/Slider.h"
#include "editor/ui/TextLabel.h"
#include "editor/ui/UIDescription.h"
#include "plugin/PluginIds.h"
#include "params/ParamLaws.h"
#include "params/ParamRows.h"
#include "params/ParamTables.h"
#include "plugin/PluginBundle.h"

#include "PresetLibrary.h"
#include "base/source/fstreamer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
constexpr int kLfoRateSteps = law::kLfoSyncSteps;
constexpr int kDelayTimeSteps = law::kDelaySyncSteps;

// Parameters whose value text depends on another parameter: the synced rates
// and times read as note lengths, the effect rate follows the effect mode.
struct TextDependency {
    ParamID on;
    ParamID shown;
};
constexpr TextDependency kTextDependencies[] = {
    {param::lfo1::tempoSync.tag, param::lfo1::rate.tag},  {param::lfo2::tempoSync.tag, param::lfo2::rate.tag},
    {param::delay::tempoSync.tag, param::delay::timeL.tag}, {param::delay::tempoSync.tag, param::delay::timeR.tag},
    {param::modFx::mode.tag, param::modFx::rate.tag},
};

const ParamInfo* modFxModeRow() {
    return performanceInfo().find(param::modFx::mode.moduleId, param::modFx::mode.paramId);
}

void setSteps(ambrel::ui::Slider* slider, bool on, int steps) {
    if (slider) slider->setDiscreteSteps(on ? steps : 0);
}
} // namespace

class ControllerWithUI::PresetEdits final : public ambrel::editor::PresetParameters {
public:
    explicit PresetEdits(ControllerWithUI& c) : controller(c) {}
    double normalizedValue(std::uint32_t tag) const override { return controller.getParamNormalized(tag); }
    void editParameter(std::uint32_t tag, double normalized) override {
        controller.beginEdit(tag);
        controller.setParamNormalized(tag, normalized);
        controller.performEdit(tag, normalized);
        controller.endEdit(tag);
    }

private:
    ControllerWithUI& controller;
};

const FUID ControllerWithUI::cid = ids::kControllerWithUI.fuid();
bool ControllerWithUI::fontRegistered = false;

FUnknown* ControllerWithUI::createInstance(void*) { return static_cast<IEditController*>(new ControllerWithUI()); }

ControllerWithUI::ControllerWithUI() = default;

ControllerWithUI::~ControllerWithUI() {
    // A filter view made for parameter changes while no editor took it.
    if (vcfView) vcfView->forget();
    vcfView = nullptr;
}

const std::vector<double>& ControllerWithUI::editorZoomFactors() {
    static const std::vector<double> factors{2.0, 2.4, 3.0, 4.0};
    return factors;
}

std::string ControllerWithUI::resourcesDirectory() { return GetPluginResourcesDirectory().value_or(std::string()); }

std::string ControllerWithUI::homeDirectory() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

ambrel::editor::PresetBrowser& ControllerWithUI::presetBrowser() {
    if (!presets) {
        presetEdits = std::make_unique<PresetEdits>(*this);
        const std::string resources = resourcesDirectory();
        const std::string home = homeDirectory();
        presets = std::make_unique<ambrel::editor::PresetBrowser>(
            *presetEdits, resources.empty() ? std::filesystem::path() : std::filesystem::path(resources) / "Presets",
            ambrel::presets::userPresetFolder(home, ids::kNameWithUI));
    }
    return *presets;
}

IPlugView* PLUGIN_API ControllerWithUI::createView(FIDString name) {
    try { // nothing may be thrown back into the host
        return makeView(name);
    } catch (...) {
        return nullptr;
    }
}

IPlugView* ControllerWithUI::makeView(FIDString name) {
    const std::string resources = resourcesDirectory();
    if (resources.empty()) return nullptr; // without the bundle there is no description to build from
    if (!fontRegistered) {
        ambrel::ui::registerFontFile(resources + "/Montserrat-Regular.ttf"); // errors ignored
        fontRegistered = true;
    }
    char path[1024];
    std::snprintf(path, sizeof path, "%s", resources.c_str());
    gls::Resources::helper(path);

    if (!name || std::strcmp(name, "editor") != 0) return nullptr;
    auto* editor = new ambrel::ui::Editor(this, "Editor", resources + "/ambrelvst3.uidesc", this);
    editor->setAllowedZoomFactors(editorZoomFactors());
    editor->setZoomFactor(rememberedZoom > 0 ? rememberedZoom : kDefaultZoom);
    if (!(rememberedZoom > 0)) editor->followContentScale(kDefaultZoom);
    editor->setZoomChosenHandler([this](double factor) { rememberedZoom = factor; });
    editors.push_back({editor, editor});
    return editor;
}

// Called from the base destructor of the editor: only the stored pointers are
// compared, the object is not touched.
void ControllerWithUI::editorDestroyed(EditorView* view) {
    for (auto it = editors.begin(); it != editors.end(); ++it) {
        if (it->view != view) continue;
        if (recordingEditor == it->editor) forgetViews();
        editors.erase(it);
        return;
    }
}

// What a parameter change means to the editor, before the value is stored.
void ControllerWithUI::editorHooks(ParamID tag, ParamValue value) {
    const int32 processor = tagProcessor(tag);
    const int32 module = tagModule(tag);
    const int32 param = tagParam(tag);
    if (tag == param::modFx::mode.tag) {
        updateParamAText(value);
    } else if (processor == param::vcf::processorId && module == param::vcf::moduleId) {
        getVcfView()->setParamNormalized(param);
    } else if (tag == param::lfo1::tempoSync.tag) {
        lfo1TempoSync = value > 0.5;
        setSteps(lfo1RateSlider, lfo1TempoSync, kLfoRateSteps);
    } else if (tag == param::lfo2::tempoSync.tag) {
        lfo2TempoSync = value > 0.5;
        setSteps(lfo2RateSlider, lfo2TempoSync, kLfoRateSteps);
    } else if (tag == param::delay::tempoSync.tag) {
        delayTempoSync = value > 0.5;
        setSteps(delayTimeLSlider, delayTempoSync, kDelayTimeSteps);
        setSteps(delayTimeRSlider, delayTempoSync, kDelayTimeSteps);
    }
}

tresult PLUGIN_API ControllerWithUI::setParamNormalized(ParamID tag, ParamValue value) {
    try { // the editor's hooks; nothing may be thrown back into the host
        editorHooks(tag, value);
    } catch (...) {
    }
    const tresult result = Controller::setParamNormalized(tag, value);
    if (result == kResultOk) {
        const ParamValue stored = getParamNormalized(tag);
        try { // the value is stored; a control that cannot show it (out of memory) must not fail the host's call
            for (const LiveEditor& e : editors) e.editor->parameterChanged(tag, stored);
            if (presets) presets->parameterChanged(tag, stored);
            if (presetBar) presetBar->refresh();
            for (const TextDependency& d : kTextDependencies) {
                if (d.on != tag) continue;
                const ParamValue shown = getParamNormalized(d.shown);
                for (const LiveEditor& e : editors) e.editor->parameterChanged(d.shown, shown);
            }
        } catch (...) {
        }
    }
    return result;
}

tresult PLUGIN_API ControllerWithUI::setComponentState(IBStream* state) {
    const tresult result = Controller::setComponentState(state);
    try { // file reads on the host's call; nothing may be thrown back into it
        if (presets) presets->soundReplaced();
        if (presetBar) presetBar->refresh();
    } catch (...) {
    }
    return result;
}

namespace {
// The controller state: a header, then records (int32 id, int32 byte count,
// payload) up to an end record of id 0. Readers skip records they do not know.
constexpr int32 kControllerStateHeader = 0x41434331; // "1CCA"
constexpr int32 kEndRecord = 0;
constexpr int32 kZoomRecord = 1; // a double: the zoom factor the user chose
} // namespace

tresult PLUGIN_API ControllerWithUI::getState(IBStream* state) {
    if (!state) return kResultFalse;
    IBStreamer s(state, kLittleEndian);
    bool ok = s.writeInt32(kControllerStateHeader);
    if (rememberedZoom > 0) ok = ok && s.writeInt32(kZoomRecord) && s.writeInt32(8) && s.writeDouble(rememberedZoom);
    ok = ok && s.writeInt32(kEndRecord);
    return ok ? kResultOk : kResultFalse;
}

tresult PLUGIN_API ControllerWithUI::setState(IBStream* state) {
    if (!state) return kResultFalse;
    IBStreamer s(state, kLittleEndian);
    int32 header = 0;
    if (!s.readInt32(header)) return kResultOk; // empty: a state from before the controller kept one
    if (header != kControllerStateHeader) return kResultFalse;
    for (;;) {
        int32 id = 0, size = 0;
        if (!s.readInt32(id)) return kResultFalse;
        if (id == kEndRecord) return kResultOk;
        if (!s.readInt32(size) || size < 0) return kResultFalse;
        if (id == kZoomRecord && size == 8) {
            double zoom = 0;
            if (!s.readDouble(zoom)) return kResultFalse;
            const auto& allowed = editorZoomFactors();
            if (std::find(allowed.begin(), allowed.end(), zoom) == allowed.end()) continue;
            rememberedZoom = zoom;
            for (const LiveEditor& e : editors) {
                e.editor->followContentScale(0);
                e.editor->setZoomFactor(zoom);
            }
        } else if (!s.skip(static_cast<uint32>(size))) {
            return kResultFalse;
        }
    }
}

void ControllerWithUI::updateParamAText(double normalizedMode) {
    const ParamInfo* row = modFxModeRow();
    if (!row) return;
    const int32 min = row->min.i;
    const int32 max = row->max.i;
    int32 mode = min + static_cast<int32>(static_cast<float>(max + 1 - min) * static_cast<float>(normalizedMode));
    mode = std::min(mode, max);
    modFxMode = mode;
    if (modFxParamLabel) modFxParamLabel->setText(modFxMode == 1 ? "Resonance" : "Mix");
}

VSTGUI::CVCFView* ControllerWithUI::getVcfView() {
    if (!vcfView) vcfView = new VSTGUI::CVCFView(ambrel::ui::Rect{});
    return vcfView;
}

// The views of one editor at a time are recorded: the first editor that
// builds its tree while no other is recorded. A second editor open at the
// same time on this controller gets working views of its own, but its sliders
// and caption are not steered by the hooks (hosts show one editor per
// controller).
bool ControllerWithUI::builds(ambrel::ui::Editor* editor) {
    if (!recordingEditor) recordingEditor = editor;
    return recordingEditor == editor;
}

ambrel::ui::View* ControllerWithUI::createCustomView(const std::string& name,
                                                      const ambrel::ui::UIAttributes& attributes,
                                                      const ambrel::ui::UIDescription* description,
                                                      ambrel::ui::Editor* editor) {
    const bool recorded = builds(editor);
    if (name == "Mix|Resonance") {
        auto* label = new ambrel::ui::TextLabel(ambrel::ui::Rect{}, "");
        label->setTransparency(true);
        label->setStyle(0);
        if (recorded) modFxParamLabel = label;
        else label->setText(modFxMode == 1 ? "Resonance" : "Mix");
        return label;
    }
    if (name == "CVCFView") {
        if (!recorded || (vcfView && vcfView->getParentView())) return new VSTGUI::CVCFView(ambrel::ui::Rect{});
        VSTGUI::CVCFView* view = getVcfView();
        view->remember(); // the tree's reference; the controller keeps its own until willClose
        return view;
    }
    if (name == "PresetBar") {
        ambrel::editor::PresetBar::Look look;
        if (description) {
            if (const std::string* font = attributes.getAttributeValue("font"))
                if (const ambrel::ui::UIFont* f = description->lookupFont(*font)) {
                    look.fontName = f->family;
                    look.fontSize = f->size;
                }
            const auto color = [&](const char* attribute, unsigned& rgba) {
                if (const std::string* value = attributes.getAttributeValue(attribute))
                    description->lookupColor(*value, rgba);
            };
            color("font-color", look.fontColor);
            color("dim-color", look.dimColor);
            color("color", look.accent);
            color("back-color", look.backColor);
            color("frame-color", look.frameColor);
        }
        ambrel::editor::PresetBrowser& browser = presetBrowser();
        browser.rescan(); // the folders as they are now
        auto* bar = new ambrel::editor::PresetBar(ambrel::ui::Rect{}, browser, look);
        if (recorded) presetBar = bar;
        return bar;
    }
    if (name == "CADSRView") {
        int32 tag = -1;
        if (const std::string* tagName = attributes.getAttributeValue("control-tag"); tagName && description)
            tag = description->getTagForName(*tagName);
        return new VSTGUI::CADSRView(ambrel::ui::Rect{}, editor, tag);
    }
    return nullptr;
}

ambrel::ui::View* ControllerWithUI::verifyView(ambrel::ui::View* view, const ambrel::ui::UIAttributes&,
                                                const ambrel::ui::UIDescription*, ambrel::ui::Editor* editor) {
    if (!view) return view;
    const bool recorded = builds(editor);
    if (recorded && view == modFxParamLabel) modFxParamLabel->setText(modFxMode == 1 ? "Resonance" : "Mix");
    if (auto* button = dynamic_cast<ambrel::ui::OnOffButton*>(view))
        button->setStyle(ambrel::ui::OnOffButton::kPreListenerUpdate);
    auto* control = dynamic_cast<ambrel::ui::Control*>(view);
    if (!control || !recorded || control->getTag() < 0) return view;

    const auto tag = static_cast<uint32_t>(control->getTag());
    const int32 processor = tagProcessor(tag);
    const int32 module = tagModule(tag);
    // A control with one of the slider tags that is not a slider is not recorded.
    auto* slider = dynamic_cast<ambrel::ui::Slider*>(view);
    auto record = [slider](ambrel::ui::Slider*& slot, bool tempoSync, int steps) {
        if (!slider) return;
        slot = slider;
        setSteps(slider, tempoSync, steps);
    };
    if (processor == param::vcf::processorId && module == param::vcf::moduleId) {
        getVcfView()->addControl(control);
    } else if (tag == param::lfo1::rate.tag) {
        record(lfo1RateSlider, lfo1TempoSync, kLfoRateSteps);
    } else if (tag == param::lfo2::rate.tag) {
        record(lfo2RateSlider, lfo2TempoSync, kLfoRateSteps);
    } else if (tag == param::delay::timeL.tag) {
        record(delayTimeLSlider, delayTempoSync, kDelayTimeSteps);
    } else if (tag == param::delay::timeR.tag) {
        record(delayTimeRSlider, delayTempoSync, kDelayTimeSteps);
    }
    return view;
}

void ControllerWithUI::willClose(ambrel::ui::Editor* editor) {
    if (editor == recordingEditor) forgetViews();
}

void ControllerWithUI::forgetViews() {
    if (vcfView) vcfView->forget(); // the tree releases the view itself
    vcfView = nullptr;
    modFxParamLabel = nullptr;
    lfo1RateSlider = nullptr;
    lfo2RateSlider = nullptr;
    delayTimeLSlider = nullptr;
    delayTimeRSlider = nullptr;
    presetBar = nullptr;
    recordingEditor = nullptr;
}

} // namespace Steinberg::Vst::AmbrelSynth
