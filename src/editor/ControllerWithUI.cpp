#include "editor/ControllerWithUI.h"

namespace Steinberg::Vst::AmbrelSynth {

const FUID ControllerWithUI::cid(0xF71DA9F2, 0x4D77C290, 0xF5F9881B, 0x25B5EE4B);

FUnknown* ControllerWithUI::createInstance(void*) { return static_cast<IEditController*>(new ControllerWithUI()); }

} // namespace Steinberg::Vst::AmbrelSynth
