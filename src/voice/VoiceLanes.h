#pragma once

// Up to four voices rendered together, voice k in lane k of a four-wide
// vector. Each voice renders its own control signals and its mixer output
// (Voice::renderFront); from the DC blocker on, every recursion of the block
// (DC blocker, the smoother of the amplifier's modulation source, the voice
// filter) runs once for all four lanes, and the amplifier and the sum of the
// voices follow in the same pass. Per-voice values (filter dampings, input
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
    enum Signal : int { kAudio, kCutoff, kEg3, kKeyGain, kVcaSource, kSignals };

    const SharedControlSignals& signals;
    const ParamCache& params;
    // Each voice's front end writes its own rows; the lanes read the same
    // signals interleaved, sample i of voice k at [4 i + k].
    alignas(16) float planar[kLanes][kSignals][kMaxFrames];
    alignas(16) float lanes[kSignals][kLanes * kMaxFrames];
};

} // namespace Steinberg::Vst::AmbrelSynth
