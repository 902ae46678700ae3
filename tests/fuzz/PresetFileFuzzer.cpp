// Any byte stream read as a .vstpreset file: the reader refuses it or gives a
// component state that is this plug-in's, which the component then accepts
// and writes back byte for byte, and which makes the same file again.

#include "FuzzCheck.h"

#include "PresetLibrary.h"
#include "PresetValues.h"
#include "VstPresetFile.h"

#include "plugin/Processor.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
namespace presets = ambrel::presets;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::span<const std::uint8_t> input(bytes, size);
    std::string why;
    const std::optional<presets::VstPreset> file = presets::readVstPreset(input, why);
    const std::optional<std::vector<std::uint8_t>> state = presets::presetComponentState(input, why);
    AMBREL_FUZZ_CHECK(state || !why.empty());
    if (!state) return 0;
    AMBREL_FUZZ_CHECK(file && file->componentState == *state);
    AMBREL_FUZZ_CHECK(state->size() == 1600);

    // What was accepted is a state the component takes as it is.
    HostApplication host;  // not reference counted
    auto* component = new AmbrelSynth::Processor();
    AMBREL_FUZZ_CHECK(component->initialize(static_cast<IHostApplication*>(&host)) == kResultOk);
    MemoryStream in(const_cast<std::uint8_t*>(state->data()), static_cast<TSize>(state->size()));
    AMBREL_FUZZ_CHECK(component->setState(&in) == kResultOk);
    MemoryStream out;
    AMBREL_FUZZ_CHECK(component->getState(&out) == kResultOk);
    AMBREL_FUZZ_CHECK(std::vector<std::uint8_t>(out.getData(), out.getData() + out.getSize()) == *state);
    component->terminate();
    component->release();

    // And written again, it reads back the same.
    const std::vector<std::uint8_t> again = presets::writeVstPreset(file->classId, *state);
    const std::optional<std::vector<std::uint8_t>> reread = presets::presetComponentState(again, why);
    AMBREL_FUZZ_CHECK(reread && *reread == *state);
    return 0;
}
