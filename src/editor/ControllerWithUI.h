#pragma once

#include "plugin/Controller.h"

namespace Steinberg::Vst::AmbrelSynth {

// The edit controller of the plug-in variant with an editor.
class ControllerWithUI : public Controller {
public:
    static const FUID cid;
    static FUnknown* createInstance(void* context);
};

} // namespace Steinberg::Vst::AmbrelSynth
