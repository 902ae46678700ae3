#pragma once

#include "engine/AudioEngine.h"
#include "engine/Buffer.h"
#include "engine/Downsamplerx2.h"
#include "engine/NoteEvent.h"
#include "engine/ProcessorBase.h"
#include "engine/Softclip.h"
#include "engine/SynthBase.h"
#include "voice/NoiseGen.h"
#include "voice/RandomSource.h"

#include <memory>

namespace Steinberg::Vst::AmbrelSynth {

class Arpeggiator;
class ParamCache;
class Performance;
class PolySynth;

// Receives notes stamped with engine frame positions, routes them, and renders
// one 256-frame block per call: arpeggiator, due notes, synthesis at twice the
// host rate, soft clip, decimation, copy to the second channel, performance
// effects, and a fixed output gain of 2.
//
// The engine builds its processors itself; tests may build it without them
// and install their own with setSynth and setPerformance. While either is
// missing its stage is skipped (without a synthesis processor the chain
// renders silence through the decimator and the output copy).
//
// Silence costs next to nothing: every stage that is given +0 (bit for bit)
// and rests at +0 writes the +0 it would compute without computing it, and
// control signals that hold still are not written again; the output is the
// same to the bit as with every stage run in full (setSkipsSilence(false)).
class PolySynthAudioEngine : public AudioEngine {
public:
    static constexpr int32_t kBlockSize = 256;
    static constexpr int32_t kPoolFloats = 24576;  // 96 blocks of 256 floats
    static constexpr float kOutputGain = 2.0f;

    enum class Processors { kBuiltIn, kNone };

    // poolFloats: the size of the buffer pool (tests make it small on purpose).
    PolySynthAudioEngine(ParamCache& synthesisCache, ParamCache& performanceCache,
                         Processors which = Processors::kBuiltIn, int32_t poolFloats = kPoolFloats);
    ~PolySynthAudioEngine() override;
    PolySynthAudioEngine(const PolySynthAudioEngine&) = delete;
    PolySynthAudioEngine& operator=(const PolySynthAudioEngine&) = delete;

    // Renders one block of `frames` (256 from the component) into outputs[0]
    // and outputs[1]. A block in which the pool ran out (see BufferStack) is
    // silence, and counted.
    void process(float** inputs, float** outputs, unsigned frames, uint64_t position, Context context) override;

    // Host notes: note numbers outside 0..127 are dropped here.
    void receiveMidiNoteOn(int64_t time, int note, int velocity, int channel);
    void receiveMidiNoteOff(int64_t time, int note, int velocity, int channel);

    void setSynth(std::unique_ptr<SynthBase> synth);
    void setPerformance(std::unique_ptr<ProcessorBase> performance);

    // Processor by table id (0 synthesis, 1 performance); null when absent.
    ProcessorBase* processor(int32_t processorId) const;
    SynthBase* synthProcessor() const { return synth.get(); }
    // The built-in synthesis processor, or null when another one is installed.
    PolySynth* polySynth() const { return builtInSynth; }
    Arpeggiator* arpeggiator() const { return arp.get(); }
    // The built-in performance processor, or null when another one is installed.
    Performance* builtInEffects() const { return builtInPerformance; }
    // Off runs every stage in full whatever it is given, as the reference the
    // tests compare the skipping with; on (the default) skips silence.
    void setSkipsSilence(bool on);
    // Whether the last block is +0 in both channels, known without looking
    // (every stage skipped it as silence, or the pool ran out).
    bool lastBlockSilent() const { return silentOutput; }
    // Blocks played as silence because the pool ran out.
    uint64_t silencedBlocks() const { return silenced; }

    BufferStack pool;
    BufferBase::Info oversampledKind;
    BufferBase::Info hostKind;
    NoteEventRouter router;
    // Random sources of this engine alone: renders are reproducible from
    // activation, and instances on different threads share nothing.
    RandomSource random;
    PRNG noise;

private:
    void route(NoteEvent& event);

    std::unique_ptr<float[], void (*)(void*)> poolMemory;
    Softclip softclip;
    Downsamplerx2 decimator;
    std::unique_ptr<Arpeggiator> arp;
    std::unique_ptr<SynthBase> synth;
    PolySynth* builtInSynth = nullptr;
    std::unique_ptr<ProcessorBase> performance;
    Performance* builtInPerformance = nullptr;
    ProcessorBase* processors[2] = {nullptr, nullptr};
    bool skips = true;
    bool silentOutput = false;
    uint64_t silenced = 0;
};

} // namespace Steinberg::Vst::AmbrelSynth
