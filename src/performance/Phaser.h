#pragma once

#include "engine/Buffer.h"
#include "params/ParamSmoother.h"

#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth {

// A stereo phaser on the left input: two chains of four first-order all-pass
// stages with feedback, swept by one LFO in quadrature (cosine for the left
// chain, sine for the right). Each output is the average of the dry input and
// its chain, so the effect is always fully present. The sweep is centred on
// 2100 Hz and swings +- depth x 2000 Hz.
//
// While both chains rest at +0 (bit for bit) and a block of input is +0, the
// block gives +0 on both channels and leaves the chains at +0: it is then not
// run, only the LFO and the smoothers move on.
class Phaser {
public:
    Phaser();

    // The three controls, each 0 .. 1 (values outside are taken as the nearer
    // end). Rate and depth take effect at the next block, and only when they
    // differ from the present values.
    void setRate(float value);
    void setDepth(float value);
    // The resonance control: the feedback heads for min(0.9, 2v - v^2).
    void setFeedback(float value);

    float rate() const { return lfoRate; }
    float depth() const { return sweepDepth; }
    // The value the feedback is heading for.
    float feedbackTarget() const { return feedbackSmoother.nextTarget; }

    // Left and right (channels[0], channels[1]) in place; the left channel is
    // the input.
    void process(Buffer* channels, float sampleRate);

    // The LFO on its own: `count` (a multiple of 4) values of its cosine and
    // sine, advancing it as process would.
    void lfo(float* cosine, float* sine, int64_t count, float sampleRate);

    // Largest coefficient magnitude of a stage. At 22.05 .. 384 kHz the sweep
    // keeps the coefficients within 0.25 .. 0.999 (they start at 1, while the
    // smoothers rise from 0 after construction); below 8.2 kHz it would take
    // them past -1. Held inside +-0.9999, every stage is stable at any rate,
    // and with a feedback of at most 0.9 so is the loop around the chain.
    static constexpr float kLargestCoefficient = 0.9999f;

    // Blocks skipped as silence so far.
    uint64_t skippedBlocks() const { return skipped; }
    // Whether the last block was skipped: both channels are +0.
    bool lastBlockSilent() const { return silentOutput; }
    // Off runs the chains on silence as well, as the reference the tests
    // compare the skipping with.
    bool skipsSilence = true;

private:
    void applySettings(float sampleRate);
    double lfoStep() const;
    void renderLfo(float* cosine, float* sine, int64_t count);
    // Whether this block of left input gives +0 and leaves the chains at +0.
    bool restsOn(const float* left, int64_t count) const;

    ParamSmoother sweepSmoother;
    ParamSmoother baseSmoother;
    ParamSmoother feedbackSmoother;
    // In half-cycles, 0 <= phase < 2, kept in double precision: at the
    // slowest rate the step per sample is below half a unit in the last place
    // of a float phase near 1 at 192 kHz and up, and the LFO would stand still.
    double phase = 0.0;
    float increment = 0.0f;  // radians per sample
    float leftStages[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float rightStages[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float lastLeft = 0.0f;
    float lastRight = 0.0f;
    float lfoRate = 0.5f;
    bool rateChanged = true;
    float sweepDepth = 0.0f;
    bool depthChanged = false;
    float lastSampleRate = 0.0f;
    uint64_t skipped = 0;
    bool silentOutput = false;
};

} // namespace Steinberg::Vst::AmbrelSynth
