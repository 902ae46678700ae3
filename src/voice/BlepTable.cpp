/*
 * Defines the oscillators' shared step-correction table.
 */
#include "voice/BlepTable.h"

namespace Steinberg::Vst::AmbrelSynth {

// Const, yet externally linked through the header's extern declaration.
const float blepDiffTable[kBlepRows][kBlepTaps] = {
#include "voice/BlepDiffTable.inc"
};

} // namespace Steinberg::Vst::AmbrelSynth
