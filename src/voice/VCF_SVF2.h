#pragma once

// The voice filter "SVF II": a state-variable filter whose damping grows with
// the band-pass level (an expanding curve in the damping path), solved by one
// predictor-corrector step per sample. Small signals see a linear SVF with
// damping 2R; loud ones get extra damping that holds the resonance back. One
// stage is the 12 dB/octave filter, two in series the 24 dB/octave one, each
// blended with the three shape weights.

#include "engine/Buffer.h"
#include "voice/SmallFilters.h"

namespace Steinberg::Vst::AmbrelSynth {

class VCF_SVF2 {
public:
    // One stage with its state (kept in the stage's scaled units).
    struct SVF {
        // io carries the input in and the high-pass out; gain is the prewarped
        // gain per sample; damping R (1 none, 0 only the nonlinear damping
        // left); sigma sets the level at which the nonlinearity acts: the stage
        // works on input x sigma and divides its outputs by it.
        void process(float* io, float* bandOut, float* lowOut, const float* gain, float damping, float inputGain,
                     int count, float sigma);

        float band = 0.0f;
        float low = 0.0f;
        float high = 0.0f;
    };

    // "Slope": 0 is 12 dB/octave (2 poles), 1 is 24 dB/octave (4 poles);
    // other values are limited to that range (see polesOfSlope).
    void setSlope(int value);
    // "Resonance" 0 .. 1.
    void setResonance(float r) { resonance = r; }

    // One block, in place. cutoff holds the cutoff control in keyboard voltage
    // and is overwritten with the prewarped gains. With companions, the audio
    // passes their DC blocker first and their smoother runs alongside (see
    // FilterCompanions).
    void process(Buffer& audio, Buffer& cutoff, const Buffer& highWeight, const Buffer& midWeight,
                 const Buffer& lowWeight, float sampleRate, const FilterCompanions* companions = nullptr);

    // The stages work on the input x kScale and multiply their outputs by
    // kUnscale, its exact inverse (kScale is a power of two).
    static constexpr float kScale = 0.0625f;
    static constexpr float kUnscale = 16.0f;

    SVF stage1;
    SVF stage2;
    float resonance = 0.0f;
    int poles = 2;
};

} // namespace Steinberg::Vst::AmbrelSynth
