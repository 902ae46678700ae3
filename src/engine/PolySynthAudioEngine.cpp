#include "engine/PolySynthAudioEngine.h"

#include "engine/Silence.h"
#include "performance/Arpeggiator.h"
#include "performance/Performance.h"
#include "performance/PolySynth.h"

#include <cstdlib>
#include <new>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
// Asks for at least one float, so a size of zero or less still yields valid memory; the pool
// itself then gets capacity 0. The contents are not cleared.
float* allocatePool(int32_t floats) {
    // aligned_alloc wants a multiple of the alignment.
    const size_t bytes = (static_cast<size_t>(floats > 0 ? floats : 1) * sizeof(float) + 15) / 16 * 16;
    void* p = std::aligned_alloc(16, bytes);
    if (!p) throw std::bad_alloc();
    return static_cast<float*>(p);
}
} // namespace

PolySynthAudioEngine::PolySynthAudioEngine(ParamCache& synthesisCache, ParamCache& performanceCache, Processors which,
                                           int32_t poolFloats)
    : poolMemory(allocatePool(poolFloats), std::free) {
    pool = BufferStack(poolMemory.get(), poolFloats > 0 ? poolFloats / 4 * 4 : 0, kBlockSize);
    oversampledKind = BufferBase::Info{&pool, 2 * kBlockSize, 2};
    hostKind = BufferBase::Info{&pool, kBlockSize, 1};
    if (which == Processors::kBuiltIn) {
        arp = std::make_unique<Arpeggiator>(router, random);
        router.setListener(NoteEventRouter::kArpeggiatorSlot, arp.get());
        auto built = std::make_unique<PolySynth>(synthesisCache, oversampledKind, random, noise);
        PolySynth* raw = built.get();
        setSynth(std::move(built));
        builtInSynth = raw;
        auto effects = std::make_unique<Performance>(performanceCache, this, hostKind);
        Performance* rawEffects = effects.get();
        setPerformance(std::move(effects));
        builtInPerformance = rawEffects;
    }
}

PolySynthAudioEngine::~PolySynthAudioEngine() {
    // The processors give their long-lived buffers back before the pool goes,
    // the last built first.
    performance.reset();
    synth.reset();
}

// Keeps the owner, the id table and the router's slot in step. A null processor empties the slot,
// so notes routed there are dropped.
void PolySynthAudioEngine::setSynth(std::unique_ptr<SynthBase> s) {
    builtInSynth = nullptr;
    synth = std::move(s);
    processors[0] = synth.get();
    router.setListener(NoteEventRouter::kSynthSlot, synth.get());
}

void PolySynthAudioEngine::setPerformance(std::unique_ptr<ProcessorBase> p) {
    builtInPerformance = nullptr;
    performance = std::move(p);
    processors[1] = performance.get();
}

void PolySynthAudioEngine::setSkipsSilence(bool on) {
    skips = on;
    decimator.skipsSilence = on;
    if (builtInSynth) {
        builtInSynth->controlSignals().reusesHeldBlocks = on;
        builtInSynth->voiceAllocator().leavesOutRestingVoices = on;
    }
    if (builtInPerformance) builtInPerformance->setSkipsSilence(on);
}

ProcessorBase* PolySynthAudioEngine::processor(int32_t processorId) const {
    return processorId == 0 || processorId == 1 ? processors[processorId] : nullptr;
}

void PolySynthAudioEngine::route(NoteEvent& event) { router.route(event); }

void PolySynthAudioEngine::receiveMidiNoteOn(int64_t time, int note, int velocity, int) {
    // A negative time would turn into a huge unsigned frame position in the cast below.
    if (note < 0 || note > 127 || time < 0) return;
    // Maps velocity 0..127 to 0..1, so 127 gives 1.0. Velocity 0 stays a note-on here.
    NoteEvent e(static_cast<uint64_t>(time), NoteEvent::NoteOn, note, static_cast<float>(velocity) / 127.0f);
    e.source = NoteEvent::kHostInput;
    route(e);
}

void PolySynthAudioEngine::receiveMidiNoteOff(int64_t time, int note, int, int) {
    if (note < 0 || note > 127 || time < 0) return;
    NoteEvent e(static_cast<uint64_t>(time), NoteEvent::NoteOff, note, 0.0f);
    e.source = NoteEvent::kHostInput;
    route(e);
}

void PolySynthAudioEngine::process(float**, float** outputs, unsigned frames, uint64_t position, Context context) {
    const int64_t shortfallsBefore = pool.shortfalls;
    // The arpeggiator's notes of this block reach the synthesis queue first.
    if (arp) arp->process(position, frames, context);
    if (synth) synth->deliverDueEvents(position, frames);

    Buffer synthesis(oversampledKind);
    if (synth) {
        Context synthesisContext = context;
        synthesisContext.sampleRate *= 2.0;
        synthesisContext.ppqPerSample *= 0.5;
        synth->audioProcess(nullptr, 0, &synthesis, 1, synthesisContext);
    } else {
        synthesis.fill(0.0f);
    }
    // The soft clipper leaves +0 as it is, and the decimator need not look again
    // (nor the engine, where the synthesis processor knows).
    const bool silentSynthesis = skips && ((builtInSynth && builtInSynth->lastBlockSilent()) ||
                                           silence::allPositiveZero(synthesis.data(), synthesis.frames()));
    if (!silentSynthesis) softclip.process(synthesis.data(), synthesis.frames());

    Buffer left(hostKind, outputs[0]);
    Buffer right(hostKind, outputs[1]);
    decimator.process(synthesis.data(), left.data(), frames, silentSynthesis);
    // The built-in effects write the whole right channel from the left one
    // before they read it, so the copy would only be overwritten.
    if (!builtInPerformance || !skips) right.copyFrom(left);

    if (performance) {
        Buffer channels[2] = {Buffer(hostKind, outputs[0]), Buffer(hostKind, outputs[1])};
        Buffer input(hostKind, outputs[0]);
        performance->audioProcess(&input, 1, channels, 2, context);
    }
    // Twice +0 is +0.
    silentOutput = skips && builtInPerformance && builtInPerformance->lastBlockSilent();
    if (!silentOutput) {
        left *= kOutputGain;
        right *= kOutputGain;
    }
    // Buffers that did not fit into the pool shared one spare block, so what
    // was rendered is meaningless: the block is silence instead.
    if (pool.shortfalls != shortfallsBefore || pool.spareHolders > 0) {
        left.fill(0.0f);
        right.fill(0.0f);
        silentOutput = true;
        ++silenced;
    }
}

} // namespace Steinberg::Vst::AmbrelSynth
