#pragma once

#include "engine/Buffer.h"
#include "voice/BlepVCO.h"

#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth {

// An oscillator of a voice: turns pitch signals into phase increments and runs
// the band-limited sample loop over one block.
class VCO : public BlepVCO {
public:
    // Pitches in keyboard voltage (0 is 27.5 Hz, 1 is eight octaves higher;
    // below 0 plays 27.5 Hz), pulse width as a fraction of the cycle, the
    // sample rate of the block. Takes one temporary from out's pool.
    void process(Buffer& out, const Buffer& pitch, const Buffer& syncPitch, const Buffer& pulseWidth, float sawGain,
                 float squareGain, float subGain, float sampleRate);
    // The increments process runs on: master from pitch, audible from
    // syncPitch, both in cycles per sample. n a multiple of 4, all aligned.
    static void increments(float* master, float* audible, const float* pitch, const float* syncPitch,
                           float sampleRate, int64_t n);
};

} // namespace Steinberg::Vst::AmbrelSynth
