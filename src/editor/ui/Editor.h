#pragma once

#include "editor/ui/Control.h"
#include "editor/ui/MenuItem.h"
#include "editor/ui/UIDescription.h"

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ambrel::ui {

class EditorDelegate;
class Frame;
class TextEntry;

// Label of a zoom factor in the context menu: the integer part of
// factor × 100 / 3, then '%' (3.0 reads "100%").
std::string zoomMenuLabel(double factor);

// The plug-in's editor: an IPlugView for the platform type
// "X11EmbedWindowID". It reads a UI description, builds the view tree of one
// template (asking its delegate for custom views), binds every control with a
// tag to the controller's parameter of that tag, and shows the tree in a child
// window of the host's window at its zoom factor.
//
// Parameter binding: a control edit becomes beginEdit / setParamNormalized +
// performEdit / endEdit on the controller; parameterChanged (called by the
// controller for every change of a parameter) moves the bound controls.
// Stepped parameters give their controls the range 0…stepCount and plain
// values; continuous ones 0…1 and normalized values.
//
// Typed values: a left click with Control held on a view that takes typed
// values (knobs, sliders, envelope handles), or "Enter value…" from its
// menu, opens a field on it with the parameter's value text, all of it
// marked. Enter reads the text through the controller
// (getParamValueByString) and sets the value as one edit (beginEdit,
// setParamNormalized + performEdit, endEdit); Enter on the text as it was
// shown edits nothing. Escape, or a click anywhere else, closes the field
// without an edit. A text that is no value of the parameter edits nothing:
// the field says "Not a value" for kRefusalSeconds and closes.
class Editor : public Steinberg::Vst::EditorView,
               public IControlListener,
               public Steinberg::IPlugViewContentScaleSupport {
public:
    Editor(Steinberg::Vst::EditController* controller, const char* templateName, const std::string& descriptionPath,
           EditorDelegate* delegate);
    ~Editor() override;

    // Zoom: the allowed factors in menu order; setZoomFactor resizes the open
    // window (through IPlugFrame::resizeView) and answers false for a factor
    // not allowed.
    void setAllowedZoomFactors(std::vector<double> factors);
    const std::vector<double>& getAllowedZoomFactors() const { return zoomFactors; }
    bool setZoomFactor(double factor);
    double getZoomFactor() const { return zoom; }
    // The allowed factor nearest to `factor` (the first of two equally near).
    double nearestZoomFactor(double factor) const;
    // Called with the factor the user chose from the context menu.
    void setZoomChosenHandler(std::function<void(double)> handler) { zoomChosen = std::move(handler); }
    // While set (above 0), a content scale factor from the host zooms the
    // editor to the allowed factor nearest to base × scale; without it the
    // host's scale changes nothing (the user's choice stands).
    void followContentScale(double base) { contentScaleBase = base; }

    // IPlugViewContentScaleSupport
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) SMTG_OVERRIDE;

    // The right-click menu. On a control (or an envelope handle) it is about
    // that parameter: the host's menu for it (IComponentHandler3) with the
    // editor's items added, or, from hosts without one, the editor's own
    // menu. The editor's items: "Enter value…" (for a view that takes typed
    // values), "Reset to default", and the "UI Zoom" submenu (category
    // "Zoom", the current factor checked); the panel's background has only
    // the zoom submenu.
    std::vector<MenuItem> contextMenu(int32_t tag = -1, bool typedValue = false) const;
    // Opens the right-click menu for a point of the frame.
    void showContextMenu(Point where);
    // Sets the parameter to its default as one edit reported to the host.
    void resetToDefault(Steinberg::Vst::ParamID tag);

    // Opens the field for typing the parameter's value at a rectangle of the
    // frame (the control's), closing one open before; false without a view
    // tree or for an unknown parameter.
    bool openValueEntry(Steinberg::Vst::ParamID tag, Rect anchor);
    // Opens it for the view under a point of the frame, if that view takes
    // typed values (what a Control-click does); false otherwise.
    bool openValueEntryAt(Point where);
    void closeValueEntry();
    // The open field and its parameter (null and -1 while none is open).
    TextEntry* getValueEntry() const;
    int32_t getValueEntryTag() const;
    // True while the field says that its text was no value.
    bool isRefusingValue() const;
    static constexpr double kRefusalSeconds = 1.2;

    // The editor's menu items, by the tag they carry in the host's menu.
    enum MenuTag : int32_t { kEnterValueItem = 1, kResetItem = 2, kZoomItemBase = 100 };
    void executeMenuItem(Steinberg::Vst::ParamID parameter, int32_t menuTag);

    // A parameter changed on the controller (host automation, state, edits).
    void parameterChanged(Steinberg::Vst::ParamID tag, Steinberg::Vst::ParamValue normalized);

    // The view tree while it exists (built by attached or buildViewTree; null otherwise).
    Frame* getFrame() const { return frame.get(); }
    bool isOpen() const;

    // Builds the template's view tree and binds its controls without opening a
    // window (attached does this first); false when the description cannot be
    // read or has no such template. Does nothing when the tree exists.
    bool buildViewTree();
    // Tells the delegate (willClose), unbinds every control, closes the window
    // if open and releases the tree.
    void releaseViewTree();
    // The template's size in description units (0 × 0 before the description is read).
    Rect templateSize() const { return templateRect; }
    const UIDescription* getDescription() const { return description.get(); }

    // IPlugView
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API removed() SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API canResize() SMTG_OVERRIDE { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) SMTG_OVERRIDE;
    // Keys the host passes on go to the frame's focus view (an open text
    // field); kResultTrue only for keys it used.
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                            Steinberg::int16 modifiers) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) SMTG_OVERRIDE;

    // IControlListener (every control of the tree has the editor as listener)
    void valueChanged(Control* control) override;
    void controlBeginEdit(Control* control) override;
    void controlEndEdit(Control* control) override;
    void controlTagWillChange(Control* control) override;
    void controlTagDidChange(Control* control) override;

    OBJ_METHODS(Editor, EditorView)
    DEFINE_INTERFACES
        DEF_INTERFACE(IPlugViewContentScaleSupport)
    END_DEFINE_INTERFACES(EditorView)
    REFCOUNT_METHODS(EditorView)

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    std::unique_ptr<UIDescription> description;
    std::unique_ptr<Frame, void (*)(Frame*)> frame;
    std::vector<double> zoomFactors;
    double zoom = 1.0;
    double contentScaleBase = 0;
    std::function<void(double)> zoomChosen;
    EditorDelegate* delegate;
    std::string templateName;
    std::string descriptionPath;
    Rect templateRect;

    bool loadDescription();
    void buildChildren(const UIViewNode& node, ViewContainer* container);
    Steinberg::ViewRect zoomedRect() const;
    bool showHostContextMenu(Steinberg::Vst::ParamID tag, bool typedValue, Point where);
    void chooseZoom(size_t index);
    // The parameter a click at a point of the frame is about, and the view
    // that answered for it (-1 and null for none).
    std::pair<int32_t, View*> parameterAt(Point where);
    Rect valueEntryRect(Rect anchor) const;
    void commitValueEntry(const std::string& text);
    void refuseValue();
    // Sets a parameter as one edit reported to the host.
    void editParameter(Steinberg::Vst::ParamID tag, Steinberg::Vst::ParamValue normalized);
    Steinberg::tresult dispatchHostKey(Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers,
                                       bool pressed);
};

} // namespace ambrel::ui
