#pragma once

#include "public.sdk/source/vst/vsteditcontroller.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstnoteexpression.h"

namespace Steinberg::Vst::AmbrelSynth {

// The edit controller without editor: publishes the 78 parameters in one unit
// per module and follows the component state.
class Controller : public EditControllerEx1, public INoteExpressionController, public IMidiMapping {
public:
    static const FUID cid;
    static FUnknown* createInstance(void* context);

    tresult PLUGIN_API initialize(FUnknown* context) SMTG_OVERRIDE;
    tresult PLUGIN_API terminate() SMTG_OVERRIDE;
    tresult PLUGIN_API setComponentState(IBStream* state) SMTG_OVERRIDE;
    tresult PLUGIN_API setParamNormalized(ParamID tag, ParamValue value) SMTG_OVERRIDE;
    tresult PLUGIN_API notify(IMessage* message) SMTG_OVERRIDE;
    // Values in their own units ("1.76 kHz", "350 ms"); lists keep their labels.
    tresult PLUGIN_API getParamStringByValue(ParamID tag, ParamValue valueNormalized, String128 string) SMTG_OVERRIDE;
    tresult PLUGIN_API getParamValueByString(ParamID tag, TChar* string, ParamValue& valueNormalized) SMTG_OVERRIDE;

    // IMidiMapping: no MIDI controller is mapped to a parameter.
    tresult PLUGIN_API getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber midiControllerNumber,
                                                   ParamID& id) SMTG_OVERRIDE;

    // INoteExpressionController: no note expressions are offered.
    int32 PLUGIN_API getNoteExpressionCount(int32 busIndex, int16 channel) SMTG_OVERRIDE;
    tresult PLUGIN_API getNoteExpressionInfo(int32 busIndex, int16 channel, int32 noteExpressionIndex,
                                             NoteExpressionTypeInfo& info) SMTG_OVERRIDE;
    tresult PLUGIN_API getNoteExpressionStringByValue(int32 busIndex, int16 channel, NoteExpressionTypeID id,
                                                      NoteExpressionValue valueNormalized,
                                                      String128 string) SMTG_OVERRIDE;
    tresult PLUGIN_API getNoteExpressionValueByString(int32 busIndex, int16 channel, NoteExpressionTypeID id,
                                                      const TChar* string,
                                                      NoteExpressionValue& valueNormalized) SMTG_OVERRIDE;

    // Hook for the editor variant: the "Mod FX" "Mode" value changed.
    virtual void updateParamAText(double normalizedMode);

    OBJ_METHODS(Controller, EditControllerEx1)
    DEFINE_INTERFACES
        DEF_INTERFACE(INoteExpressionController)
        DEF_INTERFACE(IMidiMapping)
    END_DEFINE_INTERFACES(EditControllerEx1)
    REFCOUNT_METHODS(EditControllerEx1)

protected:
    void initParameters();
};

} // namespace Steinberg::Vst::AmbrelSynth
