#pragma once

// The patches and the playing the engine benchmarks share, defined once: the
// default patch, and a heavy one that makes a voice do all it can at once
// (SVF II at 24 dB/octave, hard sync and pulse width modulated, noise and ring
// in the mix, every envelope and LFO moving, chorus and delay mixed in). The
// engine renders at 48 kHz, one 256-frame host block per call, the keys held
// from where they were struck.

#include "engine/Context.h"
#include "engine/PolySynthAudioEngine.h"
#include "params/ParamCache.h"

#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth::bench {

inline constexpr double kHostRate = 48000.0;
inline constexpr int kFrames = PolySynthAudioEngine::kBlockSize;
// The four keys every comparison holds, velocity 100.
inline constexpr int kKeys[4] = {48, 55, 60, 64};
inline constexpr int kVelocity = 100;

// The heavy patch's synthesis settings, over the default ones.
void setHeavyPatch(ParamCache& synthesis);

// The performance effects: the default patch's (chorus and delay at mix 0,
// their cheapest), or a modulation effect and the delay mixed in.
enum class Effects { kCheapest, kChorus, kPhaser };
void setEffects(ParamCache& performance, Effects effects);

enum class Patch { kDefault, kHeavy };

// One engine with its parameter caches, the patch applied, rendering host
// blocks into its own two buffers.
class EngineRun {
public:
    EngineRun(Patch patch, Effects effects);
    EngineRun(Patch patch) : EngineRun(patch, patch == Patch::kHeavy ? Effects::kChorus : Effects::kCheapest) {}

    // Strikes the first `keys` of kKeys at the start of the next block.
    void strike(int keys = 4);
    // One host block.
    void render();

    const float* left() const { return leftOut; }
    const float* right() const { return rightOut; }
    PolySynthAudioEngine& engine() { return audio; }

private:
    // The settings, made before the engine is built on them.
    struct Caches {
        Caches(Patch patch, Effects effects);
        ParamCache synthesis;
        ParamCache performance;
    };
    Caches caches;
    PolySynthAudioEngine audio;
    Context context;
    uint64_t position = 0;
    alignas(16) float leftOut[kFrames] = {};
    alignas(16) float rightOut[kFrames] = {};
};

} // namespace Steinberg::Vst::AmbrelSynth::bench
