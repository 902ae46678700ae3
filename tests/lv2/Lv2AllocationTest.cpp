// The plug-in's run, as lilv calls it, allocates nothing and makes no
// blocking call: with notes, time:Position events and port changes in the
// runs, and a state restored between two of them.

#include "lv2/Lv2TestHost.h"

#include "params/ParamRows.h"
#include "plugin/AllocationCounter.h"

#include <lv2/state/state.h>

#include <gtest/gtest.h>

using namespace ambrel::lv2::test;
namespace T = Steinberg::Vst::AmbrelSynth::testing;

TEST(Lv2Run, AllocatesNothingAndNeverBlocks) {
    constexpr uint32_t kBlock = 300;  // no divisor of the internal block
    Lv2Instance lv2(48000.0, kBlock, 126.0);
    for (int i = 0; i < 40; ++i) {
        lv2.noteOn(1000 + i * 4000, 40 + i % 24, 90).noteOff(3000 + i * 4000 + 17, 40 + i % 24);
        lv2.position(500 + i * 4000, 0.5 * i);
    }
    lv2.control("arp_mode") = 1.0f;
    lv2.control("delay_tempo_sync") = 1.0f;
    lv2.control("delay_mix") = 0.5f;
    lv2.render(kBlock);  // the first run takes the component's first values
    const std::vector<uint8_t> state = lv2.saveState();

    T::resetAllocationCounts();
    for (int b = 1; b < 600; ++b) {
        lv2.writeSequence(kBlock);
        if (b % 7 == 0) lv2.control("vcf_cutoff") = static_cast<float>(b % 100) / 100.0f;
        if (b % 50 == 0) lv2.control("arp_rate") = static_cast<float>(b % 7);
        if (b == 300) {
            ASSERT_EQ(lv2.restoreState(state), LV2_STATE_SUCCESS);
        }
        T::CountingScope counting;
        lv2.runOnly(kBlock);
    }
    const T::AllocationCounts counts = T::allocationCounts();
    if (counts.allocations + counts.frees > 0) T::printFirstCountedStack();
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.blockingCalls, 0u) << counts.firstBlockingCall;
}
