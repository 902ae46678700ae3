#pragma once

#include "engine/Context.h"
#include "voice/SmallFilters.h"

#include <bit>
#include <cstdint>
#include <memory>

namespace Steinberg::Vst::AmbrelSynth {

// The stereo delay at the end of the signal chain: one line per channel, each
// read through a one-pole low-pass at 2500 Hz, routed "Normal", "Cross" or
// "Ping-Pong". Times are free (up to one second) or note values at the host
// tempo. A new time is not jumped to: at the start of every 0.2 s segment each
// tap moves by at most 0.1 s of delay toward its target, and the read
// crossfades from the previous tap to the new one across the segment. The dry
// signal always passes at unity.
//
// Silence costs next to nothing: once both lines, the damping and a block of
// input are all +0 (bit for bit) and the controls are such that +0 stays +0,
// a block only moves the write position and the taps, which is all that
// running it would change.
//
// What goes back into a line passes a limit: unchanged up to full scale,
// above it a soft knee that never reaches twice full scale. The damping passes
// DC at unity, so at feedback 1 a line would otherwise integrate its input
// and grow without end; limited, it repeats what it holds forever and stays
// below the ceiling whatever comes in.
// What the owner of a delay knows of a block, which spares looking: feedback
// and mix hold one value each throughout it, both channels come in as +0.
struct DelayHints {
    bool constantControls = false;
    bool silentInput = false;
};

class Delay {
public:
    enum Mode { kNormal = 0, kCross = 1, kPingPong = 2 };

    static constexpr float kFullScale = 1.0f;
    static constexpr float kLineCeiling = 2.0f;

    // The limit on what is written back into a line: x itself (bit for bit)
    // while |x| <= kFullScale, above it kLineCeiling - k^2 / (k + |x| - 1)
    // with the sign of x, k = kLineCeiling - kFullScale: continuous with
    // slope 1 at full scale, rising ever more slowly toward the ceiling.
    static float limitFeedback(float x) {
        // |x| > full scale, tested on the bits: the magnitude's pattern
        // orders like its value, and a NaN's lies above every finite one.
        if (std::bit_cast<uint32_t>(x) << 1 > std::bit_cast<uint32_t>(kFullScale) << 1) [[unlikely]]
            return limitAboveFullScale(x);
        return x;
    }

    // Both lines hold `length` samples (at least one); the longest delay is
    // length - 1 samples.
    explicit Delay(int length);
    ~Delay();
    Delay(const Delay&) = delete;
    Delay& operator=(const Delay&) = delete;

    // `frames` samples of channels[0] (left) and channels[1] (right) in place;
    // feedback and mix hold one value per sample. Uses the context's sample
    // rate and tempo.
    void process(float** channels, const float* feedback, const float* mix, int frames, Context context,
                 DelayHints known = {});

    int length() const { return lineLength; }
    // Delay in samples the tap of a channel (0 left, 1 right) is heading for,
    // as computed by the last process call, and where the tap is now.
    int target(int channel) const { return targets[channel]; }
    int tap(int channel) const { return currentTaps[channel]; }
    // Blocks skipped as silence so far.
    uint64_t skippedBlocks() const { return skipped; }

    // Settings, written by the owner between blocks.
    float timeL = 0.0f;  // 0..1: seconds when free, a note value when synced
    float timeR = 0.0f;
    int mode = kNormal;
    bool tempoSync = false;
    // Off renders silence in full, as the reference the tests and benchmarks
    // compare the skipping with.
    bool skipsSilence = true;

private:
    static float limitAboveFullScale(float x);
    void updateTargets(double sampleRate, double tempo);
    void startSegment();
    template <int M, bool kSilent>
    void render(float* left, float* right, const float* feedback, const float* mix, int frames);
    // Whether this block can be skipped (see the class comment).
    bool silentBlock(const float* left, const float* right, const float* feedback, const float* mix, int frames,
                     DelayHints known) const;

    std::unique_ptr<float[]> lines[2];
    int writeIndex = 0;
    int targets[2] = {0, 0};
    float syncRemainders[2] = {0.0f, 0.0f};
    int previousTaps[2] = {0, 0};
    int currentTaps[2] = {0, 0};
    int lineLength;
    int segmentCounter = 0;
    int segmentLength = 1;  // samples per segment, recomputed every block
    int largestStep = 1;    // largest tap move per segment, recomputed every block
    Lpf1p damping[2];
    // Samples written last into both lines that were all +0, as far as known
    // (a block counts only when everything it wrote was +0); the lines start
    // out as +0.
    int64_t quietWrites;
    uint64_t skipped = 0;
};

} // namespace Steinberg::Vst::AmbrelSynth
