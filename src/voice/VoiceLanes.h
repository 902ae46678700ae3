#pragma once

// Up to four voices rendered together, voice k in lane k of a four-wide
// vector. Each voice renders its own control signals (Voice::renderSources,
// Voice::renderControls), with the LFOs' phases and the three envelopes of
// all voices run together in between (Lfo::processLanes, EG::processLanes);
// every recursion of the audio path (both oscillators, the DC blocker, the
// smoother of the amplifier's modulation source, the voice filter) then runs
// once for all four lanes, with the mixer, the amplifier and the sum of the
// voices in the same passes. Per-voice values (filter dampings, input
// gains, states) are lanes; what all voices share (the filter type, the
// shape weights, the modulation amounts) is broadcast. Every lane computes
// exactly what Voice::update computes for its voice, operation for
// operation, so the sum is bit for bit the sum of the voices rendered alone.

#include "engine/Buffer.h"
#include "engine/Context.h"
#include "voice/Voice.h"

#include <cstdint>

namespace Steinberg::Vst::AmbrelSynth {

class VoiceLanes {
public:
    static constexpr int kLanes = 4;
    // The longest block the lanes take: 256 frames at twice the host rate.
    static constexpr int64_t kMaxFrames = BufferStack::kSpareFloats;

    explicit VoiceLanes(const VoiceResources& resources);

    // Whether these voices can render together over a block of that length:
    // at most four of them, and both state-variable filters with the same
    // slope in every voice (the slope decides how many stages run).
    static bool canRender(Voice* const voices[], int count, int64_t frames);

    // Renders the voices and writes their sum, added in index order, into
    // out. A voice that does not render this block (Voice::rendersBlock)
    // adds zeros and keeps its state.
    void process(Voice* const voices[], int count, Buffer& out, Context context);

private:
    // The rows of VoiceControls. The oscillators write their outputs over
    // their master increments, and the mixer over oscillator 1's.
    enum Signal : int {
        kMaster1,
        kAudible1,
        kPulseWidth1,
        kMaster2,
        kAudible2,
        kPulseWidth2,
        kWhite,
        kCutoff,
        kEg3,
        kKeyGain,
        kVcaSource,
        kLaneSignals,  // the rows above are interleaved for the lanes
        kPitch = kLaneSignals,
        kLfo1,
        kLfo2,
        kEg1,
        kEg2,
        kSignals
    };

    const SharedControlSignals& signals;
    // Stand-ins for the oscillators of lanes without a rendering voice.
    BlepVCO idle[kLanes];
    // Each voice's front end writes its own rows; the lanes read the same
    // signals interleaved, sample i of voice k at [4 i + k], except a signal
    // that holds still for the block in every voice, which they read as one
    // vector of the voices' values.
    alignas(16) float planar[kLanes][kSignals][kMaxFrames];
    alignas(16) float lanes[kLaneSignals][kLanes * kMaxFrames];
};

} // namespace Steinberg::Vst::AmbrelSynth
