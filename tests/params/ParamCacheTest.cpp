/*
 * Checks how the parameter cache turns scheduled points and restored state into calls on a
 * processor. Each test puts values into the cache, then runs process at chosen block positions or
 * apply, and looks at the calls the recording processor has collected. Interpolated and held
 * values also leave records in a diagnostic queue, which a writer turns into text on standard
 * error. Calls accumulate over a test, so the expected counts are running totals.
 */
#include "params/ParamCache.h"

#include "params/DiagnosticQueue.h"
#include "params/DiagnosticWriter.h"
#include "params/ParamTables.h"
#include "support/RecordingProcessor.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace Steinberg::Vst::AmbrelSynth;
using Steinberg::Vst::AmbrelSynth::testing::RecordingProcessor;

namespace {
// "VCF" "Cutoff" (float 0..1) and "VCF" "Slope" (int 0..1) of the synthesis table.
constexpr int kVcf = param::vcf::moduleId, kCutoff = param::vcf::cutoff.paramId, kSlope = param::vcf::slope.paramId;

// Members are built in declaration order and destroyed in reverse, so the queue outlives the cache
// that is given its address, and the cache exists before the processor that is constructed from
// it.
struct CacheFixture : ::testing::Test {
    CacheFixture() { cache.setDiagnostics(&queue); }

    // The diagnostic lines queued so far, as the writer thread puts them on
    // standard error.
    std::string writtenLines() {
        ::testing::internal::CaptureStderr();
        {
            // Stopping the writer drains the queue, so the lines are complete before the captured
            // text is fetched. A second call returns only what was queued since.
            DiagnosticWriter writer(queue);
            writer.start();
            writer.stop();
        }
        return ::testing::internal::GetCapturedStderr();
    }

    DiagnosticQueue queue;
    ParamCache cache{polySynthInfo()};
    RecordingProcessor processor{cache};
};
} // namespace

TEST_F(CacheFixture, StartsAtTheDefaults) {
    EXPECT_FLOAT_EQ(cache.getFloat(kVcf, kCutoff), 0.75f);
    EXPECT_EQ(cache.getInt(kVcf, kSlope), 1);
    cache.setFloat(kVcf, kCutoff, 0.1f);
    cache.resetParamsToDefaults();
    EXPECT_FLOAT_EQ(cache.getFloat(kVcf, kCutoff), 0.75f);
}

TEST_F(CacheFixture, ApplySendsEveryValueInTableOrder) {
    cache.apply(&processor);
    ASSERT_EQ(processor.calls.size(), 62u);
    EXPECT_EQ(processor.calls.front().module, param::vco1::waveform.moduleId);
    EXPECT_EQ(processor.calls.front().param, param::vco1::waveform.paramId);
    EXPECT_EQ(processor.calls.back().module, param::synthesisGlobal::portamento.moduleId);
    EXPECT_EQ(processor.calls.back().param, param::synthesisGlobal::portamento.paramId);
    int discrete = 0;
    for (const auto& c : processor.calls) discrete += c.discrete;
    // The other 44 of the 62 calls are continuous values.
    EXPECT_EQ(discrete, 18);

    ParamCache performance(performanceInfo());
    RecordingProcessor perf(performance);
    performance.apply(&perf);
    EXPECT_EQ(perf.calls.size(), 16u);  // the two placeholders carry no value
}

TEST_F(CacheFixture, FirstPointIsDeliveredEvenWhenItEqualsTheValue) {
    cache.scheduleChange(kVcf, kCutoff, 0, 0.75);
    // 0.75 is also the default, so comparing the point with the stored value alone would wrongly
    // skip this call.
    cache.process(&processor, 0);
    ASSERT_EQ(processor.calls.size(), 1u);
    EXPECT_FLOAT_EQ(processor.calls[0].value, 0.75f);
    // A later point equal to the one before does not mark the record.
    cache.scheduleChange(kVcf, kCutoff, 256, 0.75);
    cache.process(&processor, 256);
    EXPECT_EQ(processor.calls.size(), 1u);
}

TEST_F(CacheFixture, FloatRampIsInterpolatedAtTheBlockStart) {
    cache.scheduleChange(kVcf, kCutoff, 0, 0.0);
    cache.scheduleChange(kVcf, kCutoff, 512, 1.0);
    // The block itself writes nothing; the writer thread writes the line.
    ::testing::internal::CaptureStderr();
    // Position 256 lies halfway between the points at 0 and 512, so the value is 0 + (1 - 0) x 256
    // / 512 = 0.5.
    cache.process(&processor, 256);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(processor.calls.size(), 1u);
    EXPECT_FLOAT_EQ(processor.calls[0].value, 0.5f);
    EXPECT_EQ(writtenLines(), " ===> (interpol 0.5) 0.5\n");
    cache.process(&processor, 512);
    ASSERT_EQ(processor.calls.size(), 2u);
    EXPECT_FLOAT_EQ(processor.calls[1].value, 1.0f);
    EXPECT_FLOAT_EQ(cache.getFloat(kVcf, kCutoff), 1.0f);
}

TEST_F(CacheFixture, IntRampHoldsTheEarlierValueUntilTheLaterPoint) {
    cache.scheduleChange(kVcf, kSlope, 0, 0.0);
    cache.scheduleChange(kVcf, kSlope, 512, 1.0);
    // The slope defaults to 1, so the 0 delivered here comes from the point at position 0 and not
    // from the default.
    cache.process(&processor, 256);
    EXPECT_EQ(writtenLines(), " ===> (prev) 0\n");
    ASSERT_EQ(processor.calls.size(), 1u);
    EXPECT_EQ(processor.calls[0].intValue, 0);
    cache.process(&processor, 512);
    ASSERT_EQ(processor.calls.size(), 2u);
    EXPECT_EQ(processor.calls[1].intValue, 1);
}

TEST_F(CacheFixture, AFuturePointWaitsForItsBlock) {
    cache.scheduleChange(kVcf, kCutoff, 300, 0.2);
    cache.process(&processor, 0);
    // Position 300 is still ahead and no earlier point is pending to ramp from, so the block at
    // 256 makes no call. The block at 512 is the first to start after the point.
    cache.process(&processor, 256);
    EXPECT_TRUE(processor.calls.empty());
    EXPECT_TRUE(cache.pendingAtOrAfter(kVcf, kCutoff, 256));
    cache.process(&processor, 512);
    ASSERT_EQ(processor.calls.size(), 1u);
    EXPECT_FLOAT_EQ(processor.calls[0].value, 0.2f);
    // Asking from position 0 shows that the delivered point is gone, not merely earlier than the
    // position asked for.
    EXPECT_FALSE(cache.pendingAtOrAfter(kVcf, kCutoff, 0));
}

TEST_F(CacheFixture, TwoPointsAtOnePositionDeliverTheLater) {
    cache.scheduleChange(kVcf, kCutoff, 0, 0.1);
    cache.process(&processor, 0);
    cache.scheduleChange(kVcf, kCutoff, 400, 0.3);
    cache.scheduleChange(kVcf, kCutoff, 400, 0.6);
    // The point at 0 was used up by the first block, so it does not serve as the start of a ramp
    // towards 400.
    cache.process(&processor, 256);  // no division by a zero span, nothing yet
    ASSERT_EQ(processor.calls.size(), 1u);
    // Both points have passed by now, yet they make one call, with the value scheduled last.
    cache.process(&processor, 512);
    ASSERT_EQ(processor.calls.size(), 2u);
    EXPECT_FLOAT_EQ(processor.calls[1].value, 0.6f);
}

TEST_F(CacheFixture, HostValuesOutsideTheUnitRangeStayInTheRowRange) {
    cache.scheduleChange(kVcf, kCutoff, 0, 7.5);
    cache.scheduleChange(kVcf, kSlope, 0, -3.0);
    cache.process(&processor, 0);
    EXPECT_FLOAT_EQ(cache.getFloat(kVcf, kCutoff), 1.0f);
    EXPECT_EQ(cache.getInt(kVcf, kSlope), 0);
    // NaN compares false with everything, so a clamp built on comparisons needs care to catch it;
    // the cache must end up with the lower bound, 0.
    cache.scheduleChange(kVcf, kCutoff, 256, std::numeric_limits<double>::quiet_NaN());
    cache.process(&processor, 256);
    EXPECT_FLOAT_EQ(cache.getFloat(kVcf, kCutoff), 0.0f);
}

TEST_F(CacheFixture, NothingPendingMeansNoCallAndNoOutput) {
    ::testing::internal::CaptureStderr();
    cache.process(&processor, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(processor.calls.empty());
    EXPECT_EQ(writtenLines(), "");
}

TEST_F(CacheFixture, WithoutAQueueTheRampsAreDeliveredAndMakeNoLines) {
    ParamCache bare(polySynthInfo());
    // The recorder is tied to the cache under test, so the fixture's processor cannot stand in for
    // it.
    RecordingProcessor recorder(bare);
    bare.scheduleChange(kVcf, kCutoff, 0, 0.0);
    bare.scheduleChange(kVcf, kCutoff, 512, 1.0);
    bare.scheduleChange(kVcf, kSlope, 0, 0.0);
    bare.scheduleChange(kVcf, kSlope, 512, 1.0);
    ::testing::internal::CaptureStderr();
    bare.process(&recorder, 256);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(recorder.calls.size(), 2u);
    // The slope comes first although the cutoff was scheduled first: process follows table order,
    // as apply does.
    EXPECT_EQ(recorder.calls[0].intValue, 0);
    EXPECT_FLOAT_EQ(recorder.calls[1].value, 0.5f);
}

TEST_F(CacheFixture, StateValuesReachTheProcessorAtTheNextBlock) {
    // State values arrive as raw 32-bit patterns, so a float is passed by its bits and not
    // converted to an integer; the row decides how they are read.
    cache.storeFromState(kVcf, kCutoff, std::bit_cast<uint32_t>(0.25f));
    cache.storeFromState(kVcf, kSlope, std::bit_cast<uint32_t>(int32_t{0}));
    EXPECT_FLOAT_EQ(cache.getFloat(kVcf, kCutoff), 0.25f);  // readable at once
    EXPECT_TRUE(processor.calls.empty());
    cache.process(&processor, 0);
    ASSERT_EQ(processor.calls.size(), 2u);
    EXPECT_EQ(processor.calls[0].param, kSlope);  // table order
    EXPECT_EQ(processor.calls[0].intValue, 0);
    EXPECT_FLOAT_EQ(processor.calls[1].value, 0.25f);
    // A stored value is delivered once; the next block adds no call.
    cache.process(&processor, 256);
    EXPECT_EQ(processor.calls.size(), 2u);
}

TEST_F(CacheFixture, ApplyAbsorbsValuesStoredFromAState) {
    cache.storeFromState(kVcf, kCutoff, std::bit_cast<uint32_t>(0.25f));
    // Apply already sends the stored 0.25 with the rest of the table, so it must also clear the
    // pending mark, or the next block would deliver the value twice.
    cache.apply(&processor);
    const size_t afterApply = processor.calls.size();
    cache.process(&processor, 0);
    EXPECT_EQ(processor.calls.size(), afterApply);
}
