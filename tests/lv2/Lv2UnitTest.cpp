// The pieces of the LV2 plug-in that need no host: the port values the
// parameter cache must give back exactly, and the host transport.

#include "lv2/Lv2Ports.h"
#include "lv2/Lv2Transport.h"
#include "params/ParamRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <bit>

using namespace ambrel::lv2;
namespace AS = Steinberg::Vst::AmbrelSynth;
using Steinberg::Vst::ProcessContext;

TEST(Lv2PortValues, APortSetsItsPlainValueLimitedToTheRangeAndSteppedPortsRounded) {
    const ParamPort& detune = *portForTag(AS::param::vco2::detune.tag);  // -12..12, stepped
    const ParamPort& type = *portForTag(AS::param::vcf::type.tag);      // 0..2, a list
    const ParamPort& fine = *portForTag(AS::param::vco2::fine.tag);     // -100..100
    const ParamPort& cutoff = *portForTag(AS::param::vcf::cutoff.tag);  // 0..1
    struct Case {
        const ParamPort& port;
        float value;
        float plainFloat;
        int32_t plainInt;
    } cases[] = {
        {detune, -12.0f, 0, -12}, {detune, 0.4f, 0, 0},   {detune, 0.6f, 0, 1}, {detune, 40.0f, 0, 12},
        {type, 2.0f, 0, 2},       {type, -3.0f, 0, 0},    {type, 1.49f, 0, 1},
        // Any float in range as it is, also those a normalised value could not carry.
        {fine, 33.3f, 33.3f, 0},  {fine, -0.01f, -0.01f, 0}, {fine, 250.0f, 100.0f, 0},
        {cutoff, 0.45f, 0.45f, 0}, {cutoff, -1.0f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port.symbol + " " + std::to_string(c.value));
        uint32_t bits = 0;
        ASSERT_TRUE(plainBitsOfPortValue(c.port, c.value, bits));
        if (c.port.row->type == AS::ParamInfo::kInt)
            EXPECT_EQ(std::bit_cast<int32_t>(bits), c.plainInt);
        else
            EXPECT_EQ(std::bit_cast<float>(bits), c.plainFloat);
    }
    uint32_t bits = 0;
    EXPECT_FALSE(plainBitsOfPortValue(cutoff, std::numeric_limits<float>::quiet_NaN(), bits));
}

TEST(Lv2PortValues, SymbolsAreIdentifiers) {
    EXPECT_EQ(symbolOf("Mix|Resonance"), "mix_resonance");
    EXPECT_EQ(symbolOf("Sample & Hold"), "sample_hold");
    EXPECT_EQ(symbolOf("VCO 1"), "vco_1");
    EXPECT_EQ(portForTag(AS::param::modFx::mixResonance.tag)->symbol, "mod_fx_mix_resonance");
    EXPECT_EQ(portForTag(AS::param::vcf::cutoff.tag)->index, kFirstParamPort + 50);
    EXPECT_EQ(portForIndex(kOutRightPort), nullptr);
}

TEST(Lv2Transport, PositionsBecomeQuarterNotesAndTheContextPlaysOnlyWhileRolling) {
    Transport t;
    // Before any position: not playing, 120 quarter notes per minute.
    ProcessContext c = t.context(48000.0);
    EXPECT_FALSE(c.state & ProcessContext::kPlaying);
    EXPECT_EQ(c.tempo, 120.0);

    // 6/8 at 120 eighths per minute: bar 2, beat 3 is 2 * 6 + 3 = 15 eighths.
    t.update({.bar = 2.0, .barBeat = 3.0, .beatsPerBar = 6.0, .beatUnit = 8.0, .beatsPerMinute = 120.0, .speed = 1.0});
    c = t.context(48000.0);
    EXPECT_TRUE(c.state & ProcessContext::kPlaying);
    EXPECT_EQ(c.projectTimeMusic, 7.5);
    EXPECT_EQ(c.tempo, 60.0);
    t.advance(24000, 48000.0);  // half a second at 60 quarter notes per minute
    EXPECT_EQ(t.context(48000.0).projectTimeMusic, 8.0);

    // Half speed halves the tempo; a later position without a meter keeps 6/8.
    t.update({.bar = 1.0, .barBeat = 0.0, .speed = 0.5});
    c = t.context(48000.0);
    EXPECT_EQ(c.projectTimeMusic, 3.0);
    EXPECT_EQ(c.tempo, 30.0);

    // Stopped: the position stands, the context does not play.
    t.update({.speed = 0.0});
    t.advance(48000, 48000.0);
    c = t.context(48000.0);
    EXPECT_FALSE(c.state & ProcessContext::kPlaying);
    EXPECT_EQ(t.quarterPosition(), 3.0);
    EXPECT_EQ(c.tempo, 60.0);

    // Nonsense from a host changes nothing.
    t.update({.beatUnit = 0.0, .beatsPerMinute = -5.0, .speed = std::numeric_limits<double>::quiet_NaN()});
    EXPECT_EQ(t.context(48000.0).tempo, 60.0);
}
