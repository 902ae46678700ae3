#pragma once

#include "engine/Buffer.h"
#include "performance/VIDelay.h"
#include "voice/SmallFilters.h"

#include <cstdint>
#include <memory>

namespace Steinberg::Vst::AmbrelSynth {

// A single-voice chorus. The left channel, band-limited, runs through a short
// delay swept by a triangle LFO, is band-limited again and is mixed into the
// right channel with the dry left signal:
//   left = dry, right = (1 + mix) x dry + mix x wet.
// At mix 0 both channels therefore carry the dry left input.
//
// While the left input, the filters and the line are all +0 (bit for bit),
// the wet path gives +0: it is then not run, only its LFO and delay smoother
// move on.
class Chorus {
public:
    // Seconds: the centre delay, the largest sweep either side of it, and the
    // two extremes of centre +- sweep.
    static constexpr float kTimeOffset = 0.022f;
    static constexpr float kMaxDepth = 0.018f;
    static constexpr float kMinDelayTime = 0.004f;
    static constexpr float kMaxDelayTime = 0.04f;

    // The delay line is sized when the chorus is built, for the longest delay
    // at every host rate up to this one. Above it every delay is limited to
    // the line, so no read falls outside it at any rate: the top of the sweep
    // is cut off at the end of the line (beyond about 700 kHz even the centre
    // delay is, and depth 0 stays there).
    static constexpr float kHighestFullRate = 384000.0f;
    static constexpr int kLineDelay = static_cast<int>(kMaxDelayTime * kHighestFullRate) + 2;

    Chorus();

    // Left and right (channels[0], channels[1]) in place. mix and depth hold
    // one value per sample, each 0 .. 1. constantMix: the caller knows mix to
    // hold one value throughout the block.
    void process(Buffer* channels, const Buffer& mix, const Buffer& depth, float sampleRate,
                 bool constantMix = false);

    // The LFO phase, 0 .. 4 (one period), and the smoothed delay of the last
    // sample processed, in samples.
    float lfoPhase() const { return static_cast<float>(phase); }
    float delayTime() const { return lastDelay; }
    // Blocks whose wet path was skipped as silence so far.
    uint64_t skippedBlocks() const { return skipped; }
    // Whether the last block came out as +0 in both channels, known without
    // looking (a skipped block whose one mix value gave +0).
    bool lastBlockSilent() const { return silentOutput; }

    // Settings, written by the owner: the LFO rate in hertz and the sweep in
    // seconds at depth 1 (the owner keeps sweep x rate constant, so that the
    // largest pitch deviation does not depend on the rate).
    float rate = 1.9f;
    float depthScale = 1.0f;
    // Off runs the wet path on silence as well, as the reference the tests
    // compare the skipping with.
    bool skipsSilence = true;

private:
    // Whether the wet path gives +0 for this left input (see the class comment).
    bool wetIsSilent(const float* left, int frames) const;
    // Whether the delay smoother can run this block without its flush.
    bool staysAboveFlushLevel(float lowestInput) const;

    std::unique_ptr<VIDelay> line;
    Hpf1p inputHighPass;
    Hpf1p outputHighPass;
    Lpf2p inputLowPass;
    Lpf2p outputLowPass;
    Lpf1p delaySmoother;
    double phase = 0.0;  // see process: single precision loses the LFO's rate at high sample rates
    float lastDelay = 0.0f;
    uint64_t skipped = 0;
    bool silentOutput = false;
};

} // namespace Steinberg::Vst::AmbrelSynth
