/*
 * Supplies the bus lists, the stored set-up and the default host answers that a subclass with its
 * own process builds on. Buses added by the helpers land in the lists of Component, where the
 * arrangement calls look them up by index. setupProcessing keeps the host's set-up only when its
 * sample size is accepted.
 */
#include "plugin/AudioEffect.h"

namespace Steinberg::Vst::AmbrelSynth {

AudioEffect::AudioEffect() {
    processSetup.processMode = kRealtime;
    processSetup.symbolicSampleSize = kSample32;
    processSetup.maxSamplesPerBlock = 1024;
    processSetup.sampleRate = 0.0;
}

AudioBus* AudioEffect::addAudioOutput(const TChar* name, SpeakerArrangement arrangement, BusType type, int32 flags) {
    auto* bus = new AudioBus(name, type, flags, arrangement);
    // The false makes the smart pointer adopt the reference that new created instead of adding
    // one. The list therefore owns the bus, and the returned pointer is only borrowed.
    audioOutputs.push_back(IPtr<Vst::Bus>(bus, false));
    return bus;
}

EventBus* AudioEffect::addEventInput(const TChar* name, int32 channels, BusType type, int32 flags) {
    auto* bus = new EventBus(name, type, flags, channels);
    eventInputs.push_back(IPtr<Vst::Bus>(bus, false));
    return bus;
}

tresult PLUGIN_API AudioEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                   SpeakerArrangement* outputs, int32 numOuts) {
    if (numIns < 0 || numOuts < 0) return kInvalidArgument;
    // Fewer buses than exist are accepted, and the rest keep their arrangement. Both counts are
    // checked first, so a refusal changes nothing.
    if (numIns > static_cast<int32>(audioInputs.size()) || numOuts > static_cast<int32>(audioOutputs.size()))
        return kResultFalse;
    for (int32 i = 0; i < numIns; ++i)
        if (auto* bus = FCast<AudioBus>(audioInputs.at(static_cast<size_t>(i)).get())) bus->setArrangement(inputs[i]);
    for (int32 i = 0; i < numOuts; ++i)
        if (auto* bus = FCast<AudioBus>(audioOutputs.at(static_cast<size_t>(i)).get()))
            bus->setArrangement(outputs[i]);
    return kResultTrue;
}

tresult PLUGIN_API AudioEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    BusList* list = getBusList(kAudio, dir);
    // The range test has to come before at(), which throws on a bad index.
    if (!list || index < 0 || index >= static_cast<int32>(list->size())) return kInvalidArgument;
    auto* bus = FCast<AudioBus>(list->at(static_cast<size_t>(index)).get());
    if (!bus) return kResultFalse;
    arr = bus->getArrangement();
    return kResultTrue;
}

tresult PLUGIN_API AudioEffect::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API AudioEffect::setupProcessing(ProcessSetup& setup) {
    // A refused sample size leaves the previous set-up in place.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
    processSetup = setup;
    return kResultOk;
}

tresult PLUGIN_API AudioEffect::setProcessing(TBool) { return kResultOk; }

uint32 PLUGIN_API AudioEffect::getProcessContextRequirements() {
    using R = IProcessContextRequirements;
    return R::kNeedTempo | R::kNeedProjectTimeMusic | R::kNeedCycleMusic | R::kNeedTransportState |
           R::kNeedTimeSignature | R::kNeedBarPositionMusic;
}

} // namespace Steinberg::Vst::AmbrelSynth
