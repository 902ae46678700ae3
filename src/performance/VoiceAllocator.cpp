#include "performance/VoiceAllocator.h"

#include "engine/Simd.h"
#include "params/ParamLaws.h"
#include "params/ParamRows.h"

#include <cassert>
#include <stdexcept>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
// The two LFOs and the three envelopes are set through one code path each;
// "EG 3" has no "Mode", so its "Velocity Sens" sits one place earlier.
namespace lfo = param::lfo1;
namespace eg = param::eg1;
static_assert(lfo::waveform.paramId == param::lfo2::waveform.paramId && lfo::rate.paramId == param::lfo2::rate.paramId &&
              lfo::tempoSync.paramId == param::lfo2::tempoSync.paramId);
static_assert(eg::attack.paramId == param::eg2::attack.paramId && eg::attack.paramId == param::eg3::attack.paramId &&
              eg::decay.paramId == param::eg2::decay.paramId && eg::decay.paramId == param::eg3::decay.paramId &&
              eg::sustain.paramId == param::eg2::sustain.paramId && eg::sustain.paramId == param::eg3::sustain.paramId &&
              eg::release.paramId == param::eg2::release.paramId && eg::release.paramId == param::eg3::release.paramId &&
              eg::mode.paramId == param::eg2::mode.paramId &&
              eg::velocitySens.paramId == param::eg2::velocitySens.paramId);

int roundUpToPowerOfTwo(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

int checkedVoiceCount(int voiceCount) {
    if (voiceCount < 1) throw std::invalid_argument("a voice allocator needs at least one voice");
    return voiceCount;
}

Lfo* lfoOf(Voice& v, int moduleId) {
    switch (moduleId) {
    case param::lfo1::moduleId: return &v.lfo1;
    case param::lfo2::moduleId: return &v.lfo2;
    default: return nullptr;
    }
}

EG* envelopeOf(Voice& v, int moduleId) {
    switch (moduleId) {
    case param::eg1::moduleId: return &v.eg1;
    case param::eg2::moduleId: return &v.eg2;
    case param::eg3::moduleId: return &v.eg3;
    default: return nullptr;
    }
}
} // namespace

VoiceFifo::VoiceFifo(int capacity)
    : slots(std::make_unique<int[]>(static_cast<size_t>(roundUpToPowerOfTwo(capacity)))),
      mask(static_cast<uint32_t>(roundUpToPowerOfTwo(capacity) - 1)) {}

void VoiceFifo::push(int voice) {
    assert(static_cast<uint32_t>(size()) <= mask && "voice FIFO overflow");
    slots[writeCount & mask] = voice;
    ++writeCount;
}

int VoiceFifo::pop() {
    assert(!empty() && "pop from an empty voice FIFO");
    const int voice = slots[readCount & mask];
    ++readCount;
    return voice;
}

int VoiceFifo::front() const {
    assert(!empty() && "front of an empty voice FIFO");
    return slots[readCount & mask];
}

VoiceAllocator::VoiceAllocator(const VoiceResources& resources, int voiceCount)
    : count(checkedVoiceCount(voiceCount)),
      voices(std::make_unique<std::unique_ptr<Voice>[]>(static_cast<size_t>(voiceCount))),
      voicePointers(std::make_unique<Voice*[]>(static_cast<size_t>(voiceCount))),
      lanes(voiceCount <= VoiceLanes::kLanes ? std::make_unique<VoiceLanes>(resources) : nullptr),
      activeVoices(voiceCount),
      freeVoices(voiceCount),
      keptVoices(voiceCount),
      noteOnStack(std::make_unique<HeldKey[]>(static_cast<size_t>(roundUpToPowerOfTwo(voiceCount)))),
      stackCapacity(roundUpToPowerOfTwo(voiceCount)) {
    for (int i = 0; i < count; ++i) {
        voices[i] = std::make_unique<Voice>(resources);
        voicePointers[i] = voices[i].get();
        freeVoices.push(i);
    }
}

VoiceAllocator::~VoiceAllocator() = default;

void VoiceAllocator::process(Buffer& out, Context context) {
    // The lanes cost the same however many of them hold a rendering voice;
    // below three, rendering the voices one at a time is cheaper. Both give
    // the same samples.
    int rendering = 0;
    for (int i = 0; i < count; ++i) rendering += voices[i]->rendersBlock() ? 1 : 0;
    allLeftOut = rendering == 0 && leavesOutRestingVoices;
    if (rendering == 0) {
        out.fill(0.0f);  // what every voice renders, and their sum
        return;
    }
    if (rendering >= 3 && lanes != nullptr && VoiceLanes::canRender(voicePointers.get(), count, out.frames())) {
        lanes->process(voicePointers.get(), count, out, context);
        return;
    }
    // One at a time. A voice with neither gate nor a first render due writes
    // +0 and does nothing else. It is left out of the sum; adding +0 only ever
    // turns -0 into +0, which one +0 added at the end does for all of them at once.
    Buffer scratch(out.info());
    bool written = false, leftOut = false;
    for (int i = 0; i < count; ++i) {
        Voice& v = *voices[i];
        if (!v.rendersBlock() && leavesOutRestingVoices) {
            leftOut = true;
        } else if (!written) {
            v.update(out, context);
            written = true;
        } else {
            v.update(scratch, context);
            out += scratch;
        }
    }
    if (leftOut)
        for (int64_t k = 0; k < out.frames(); k += 4)
            simd::store(out.data() + k, simd::add(simd::load(out.data() + k), simd::zero()));
}

void VoiceAllocator::setPolyMode(int newMode) {
    // The plug-in only sends the three list values; anything else is bounded
    // so that notes keep finding a voice.
    newMode = newMode < kMono ? kMono : (newMode > kUnisono ? kUnisono : newMode);
    if (newMode == mode) return;
    mode = newMode;
    // Every voice falls silent at once, without a release tail, and no voice
    // glides from a note of the previous mode.
    for (int i = 0; i < count; ++i) voices[i]->gate = false;
    while (!activeVoices.empty()) freeVoices.push(activeVoices.pop());
    noPreviousNote = true;
    stackSize = 0;
}

void VoiceAllocator::pushNoteOnStack(int key, float velocity) {
    // The stack holds as many keys as there are FIFO slots. A key pressed
    // while it is full drops the oldest entry, so the newest keys stay
    // available for the fall-back on release; nothing is written past the end.
    if (stackSize == stackCapacity) {
        for (int i = 1; i < stackSize; ++i) noteOnStack[i - 1] = noteOnStack[i];
        --stackSize;
    }
    noteOnStack[stackSize++] = HeldKey{key, velocity};
}

void VoiceAllocator::removeFromNoteOnStack(int key) {
    for (int i = 0; i < stackSize; ++i) {
        if (noteOnStack[i].key != key) continue;
        for (int j = i + 1; j < stackSize; ++j) noteOnStack[j - 1] = noteOnStack[j];
        --stackSize;
        return;
    }
}

float VoiceAllocator::glideSource(int index) const {
    if (noPreviousNote || index < 0) return -1.0f;
    return voices[index]->pitchSmoother.current;
}

void VoiceAllocator::noteOn(int key, float velocity, int offset) {
    pushNoteOnStack(key, velocity);
    noteOnInner(key, velocity, offset);
}

void VoiceAllocator::noteOnInner(int key, float velocity, int offset) {
    switch (mode) {
    case kMono: {
        voices[0]->noteOn(key, velocity, 0.0f, glideSource(lastVoice), offset);
        lastVoice = 0;
        break;
    }
    case kPoly: {
        // A free voice, the one released longest ago; else the voice started
        // longest ago is stolen and restarts without a fade.
        const int chosen = freeVoices.empty() ? activeVoices.pop() : freeVoices.pop();
        activeVoices.push(chosen);
        voices[chosen]->noteOn(key, velocity, 0.0f, glideSource(lastVoice), offset);
        lastVoice = chosen;
        break;
    }
    default: {  // kUnisono: every voice on the key, spread evenly in pitch.
        const float spread = law::unisonSpreadCents(unisonDetune);
        const float step = count >= 2 ? spread / static_cast<float>(count - 1) : 0.0f;
        float detune = count >= 2 ? -spread / 2.0f : 0.0f;
        for (int i = 0; i < count; ++i) {
            // Each voice glides from its own pitch.
            voices[i]->noteOn(key, velocity, detune, glideSource(i), offset);
            detune += step;
        }
        break;
    }
    }
    noPreviousNote = false;
}

void VoiceAllocator::noteOff(int key, int offset) {
    removeFromNoteOnStack(key);
    if (mode == kPoly) {
        // Every voice on the key is released and queues behind the free ones;
        // the others keep their order. No fall-back to another key.
        while (!activeVoices.empty()) {
            const int i = activeVoices.pop();
            if (voices[i]->key == key) {
                voices[i]->noteOff(key, offset);
                freeVoices.push(i);
            } else {
                keptVoices.push(i);
            }
        }
        while (!keptVoices.empty()) activeVoices.push(keptVoices.pop());
        return;
    }

    const int voicesOnKeys = mode == kMono ? 1 : count;
    for (int i = 0; i < voicesOnKeys; ++i)
        if (voices[i]->key == key) voices[i]->noteOff(key, offset);
    // Releasing any key while others are held restarts the newest held key,
    // gliding from the current pitch, whether or not the released key was
    // the one sounding.
    if (stackSize > 0) {
        const HeldKey& newest = noteOnStack[stackSize - 1];
        noteOnInner(newest.key, newest.velocity, offset);
    }
}

void VoiceAllocator::setParameter(int moduleId, int paramId, float value) {
    if (moduleId == param::lfo1::moduleId || moduleId == param::lfo2::moduleId) {
        if (paramId != lfo::rate.paramId) return;
        for (int i = 0; i < count; ++i) lfoOf(*voices[i], moduleId)->rate = value;
        return;
    }
    if (moduleId == param::eg1::moduleId || moduleId == param::eg2::moduleId || moduleId == param::eg3::moduleId) {
        const int velocitySensId = moduleId == param::eg3::moduleId ? param::eg3::velocitySens.paramId : eg::velocitySens.paramId;
        const double v = static_cast<double>(value);
        // The time setters mark the envelope for recomputation only when the
        // value changes, so re-sending a time costs nothing.
        void (EG::*set)(double) = nullptr;
        if (paramId == eg::attack.paramId) set = &EG::setAttack;
        else if (paramId == eg::decay.paramId) set = &EG::setDecay;
        else if (paramId == eg::release.paramId) set = &EG::setRelease;
        else if (paramId == velocitySensId) set = &EG::setVelocitySens;
        if (set) {
            for (int i = 0; i < count; ++i) (envelopeOf(*voices[i], moduleId)->*set)(v);
        } else if (paramId == eg::sustain.paramId) {
            for (int i = 0; i < count; ++i) envelopeOf(*voices[i], moduleId)->setSustain(value);
        }
        return;
    }
    if (moduleId == param::vcf::moduleId && paramId == param::vcf::resonance.paramId) {
        for (int i = 0; i < count; ++i) {
            voices[i]->filter.setResonance(value);
            voices[i]->filterSvf2.setResonance(value);
        }
    }
}

void VoiceAllocator::setDiscreteParameter(int moduleId, int paramId, int value) {
    if (moduleId == param::lfo1::moduleId || moduleId == param::lfo2::moduleId) {
        if (paramId == lfo::waveform.paramId) {
            for (int i = 0; i < count; ++i) lfoOf(*voices[i], moduleId)->waveform = value;
        } else if (paramId == lfo::tempoSync.paramId) {
            for (int i = 0; i < count; ++i) lfoOf(*voices[i], moduleId)->tempoSync = value != 0;
        }
        return;
    }
    if ((moduleId == param::eg1::moduleId || moduleId == param::eg2::moduleId) && paramId == eg::mode.paramId) {
        for (int i = 0; i < count; ++i) envelopeOf(*voices[i], moduleId)->setInvert(value != 0);
        return;
    }
    if (moduleId == param::vcf::moduleId && paramId == param::vcf::slope.paramId) {
        // Both filters limit the value to 0..1 (polesOfSlope); nothing here
        // throws, since this runs inside process.
        for (int i = 0; i < count; ++i) {
            voices[i]->filter.setSlope(value);
            voices[i]->filterSvf2.setSlope(value);
        }
    }
}

} // namespace Steinberg::Vst::AmbrelSynth
