// A period of the synthesizer as the JACK callback runs it (notes, editor
// edits, the transport) allocates nothing, writes nothing, sleeps and locks
// nothing on the audio thread.

#include "SynthHost.h"

#include "params/ParamRows.h"
#include "plugin/AllocationCounter.h"

#include <public.sdk/source/vst/vsteditcontroller.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using namespace ambrel::standalone;
namespace AS = Steinberg::Vst::AmbrelSynth;
using AS::testing::allocationCounts;
using AS::testing::CountingScope;
using AS::testing::printFirstCountedStack;
using AS::testing::resetAllocationCounts;

} // namespace

// The work is split so that the process() call alone sits inside the counted scope; edits and the
// energy sum stay outside it and may allocate.
TEST(SynthHostAllocation, PeriodsWithNotesEditsAndTransportTouchNoHeapAndNoSystemCall)
{
    std::string error;
    std::unique_ptr<SynthHost> synth = SynthHost::create(false, "", error);
    ASSERT_TRUE(synth) << error;
    constexpr Steinberg::int32 kFrames = 128;
    ASSERT_TRUE(synth->start(48000.0, kFrames, error)) << error;
    auto* controller = dynamic_cast<Steinberg::Vst::EditController*>(&synth->controller());
    ASSERT_NE(controller, nullptr);
    std::vector<float> left(kFrames), right(kFrames);

    // Warm up: the first periods may fill what the engine builds lazily.
    for (int i = 0; i < 8; ++i)
        synth->process(kFrames, left.data(), right.data(), {}, TransportInfo{});

    // The offsets cover the first frame, one inside and the last of a 128-frame period (0, 17 and
    // 127). An offset must stay below kFrames.
    const std::array<TimedNote, 3> chord{TimedNote{0, NoteMessage{true, 60, 100}},
                                         TimedNote{17, NoteMessage{true, 64, 90}},
                                         TimedNote{127, NoteMessage{true, 67, 80}}};
    const std::array<TimedNote, 3> release{TimedNote{5, NoteMessage{false, 60, 0}},
                                           TimedNote{6, NoteMessage{false, 64, 0}},
                                           TimedNote{7, NoteMessage{false, 67, 0}}};
    TransportInfo rolling;
    rolling.rolling = true;
    rolling.tempo = 133.0;
    double energy = 0.0;
    // Comes after the warm-up, so that what the first eight periods built is left out of the
    // count.
    resetAllocationCounts();
    for (int period = 0; period < 400; ++period) {
        // The editor's side, outside the counted scope: another thread in the application.
        if (period % 10 == 0)
            controller->performEdit(AS::param::vcf::cutoff.tag, 0.3 + 0.001 * period);
        // Musical position at the start of the period: frames to seconds to quarter notes. Period
        // 200 starts at frame 25600, 0.533 s, which is 1.182 quarters at 133 BPM.
        rolling.quarters = period * kFrames * 133.0 / 60.0 / 48000.0;
        {
            // Chords start at periods 0, 100, 200 and 300 and are released 60 periods later; the
            // other periods pass an empty span. From period 200 on the transport rolls, so both
            // halves see notes and edits.
            CountingScope counting;
            std::span<const TimedNote> notes;
            if (period % 100 == 0)
                notes = chord;
            else if (period % 100 == 60)
                notes = release;
            synth->process(kFrames, left.data(), right.data(), notes, period < 200 ? TransportInfo{} : rolling);
        }
        for (float s : left)
            energy += static_cast<double>(s) * static_cast<double>(s);
    }
    const AS::testing::AllocationCounts counts = allocationCounts();
    if (counts.allocations + counts.frees > 0)
        printFirstCountedStack();
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.blockingCalls, 0u) << counts.firstBlockingCall;
    // Guards against an empty success: a silent synth could also pass the counts above.
    EXPECT_GT(energy, 1.0) << "the chords sounded";
}
