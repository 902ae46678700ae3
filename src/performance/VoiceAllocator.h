#pragma once

#include "engine/Buffer.h"
#include "engine/Context.h"
#include "voice/Voice.h"
#include "voice/VoiceLanes.h"

#include <cstdint>
#include <memory>

namespace Steinberg::Vst::AmbrelSynth {

// A ring of voice indices with free-running counters; the capacity is a power
// of two, an element lives at counter & mask.
class VoiceFifo {
public:
    // capacity is rounded up to a power of two.
    explicit VoiceFifo(int capacity);
    bool empty() const { return readCount == writeCount; }
    int size() const { return static_cast<int>(writeCount - readCount); }
    void push(int voice);
    int pop();
    int front() const;

private:
    std::unique_ptr<int[]> slots;
    uint32_t mask;
    uint32_t readCount = 0;
    uint32_t writeCount = 0;
};

// Decides which voice plays which key in "Mono", "Poly" and "Unisono" mode,
// keeps the held keys for the fall-back on release, hands every voice its
// glide source, sums the voices, and fans parameter values out to every voice.
class VoiceAllocator {
public:
    enum PolyMode : int { kMono = 0, kPoly = 1, kUnisono = 2 };

    VoiceAllocator(const VoiceResources& resources, int voiceCount);
    ~VoiceAllocator();
    VoiceAllocator(const VoiceAllocator&) = delete;
    VoiceAllocator& operator=(const VoiceAllocator&) = delete;

    // Renders every voice; their sum lands in out.
    void process(Buffer& out, Context context);
    // Off renders and adds the +0 of resting voices too, as the reference the
    // tests compare with.
    bool leavesOutRestingVoices = true;
    // Whether the last block left out every voice: out is +0 throughout.
    bool lastBlockSilent() const { return allLeftOut; }

    void setPolyMode(int mode);
    int polyMode() const { return mode; }

    // Offsets are sample offsets at the synthesis rate; velocity 0..1. The
    // held keys fill a stack as deep as the voice FIFOs; a key pressed while
    // it is full pushes the oldest held key out.
    void noteOn(int key, float velocity, int offset);
    void noteOff(int key, int offset);
    void noteOnInner(int key, float velocity, int offset);
    void removeFromNoteOnStack(int key);

    // Synthesis parameters the synthesis processor does not handle itself.
    void setParameter(int moduleId, int paramId, float value);
    void setDiscreteParameter(int moduleId, int paramId, int value);

    int voiceCount() const { return count; }
    Voice& voice(int index) { return *voices[index]; }
    const Voice& voice(int index) const { return *voices[index]; }
    int noteOnStackSize() const { return stackSize; }

    // "Unisono Detune", 0..1 (written by the performance processor).
    float unisonDetune = 0.25f;

private:
    bool allLeftOut = false;
    struct HeldKey {
        int key;
        float velocity;
    };

    // Appends to the note-on stack; a full stack drops its oldest entry.
    void pushNoteOnStack(int key, float velocity);
    // Where a new note on voice `index` glides from: -1 without a previous note.
    float glideSource(int index) const;

    int count;
    int mode = kMono;
    bool noPreviousNote = true;
    int lastVoice = -1;
    std::unique_ptr<std::unique_ptr<Voice>[]> voices;
    std::unique_ptr<Voice*[]> voicePointers;
    // Renders up to four voices together (see VoiceLanes).
    std::unique_ptr<VoiceLanes> lanes;
    VoiceFifo activeVoices;
    VoiceFifo freeVoices;
    VoiceFifo keptVoices;
    std::unique_ptr<HeldKey[]> noteOnStack;
    int stackCapacity;
    int stackSize = 0;
};

} // namespace Steinberg::Vst::AmbrelSynth
