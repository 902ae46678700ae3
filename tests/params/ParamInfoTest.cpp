/*
 * Pins down how a parameter row converts between the 0..1 scale of the host and its own int or
 * float range. Each test builds small rows by hand, so the expected numbers depend on the
 * conversion code and not on the real tables. Later tests cover name and position look-ups through
 * modules and processors, and the packing of three ids into one tag.
 */
#include "params/ParamInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Steinberg::Vst::AmbrelSynth;

TEST(ParamInfo, DiscreteConversionGivesEachValueAnEqualShare) {
    // Two values split 0..1 in half, so 0.49 is still Off and 0.5 is On. Detune has 25 values: 0.5
    // x 25 = 12.5 falls in share 12, which is -12 + 12 = 0. An input of 1.0 belongs to the last
    // share.
    const ParamInfo offOn("Sync", int32_t{0}, {"Off", "On"}, 0);
    const ParamInfo detune("Detune", int32_t{0}, int32_t{-12}, int32_t{12}, 6);
    struct Case {
        const ParamInfo* row;
        double normalized;
        int32_t plain;
    } cases[] = {
        {&offOn, 0.0, 0},    {&offOn, 0.49, 0},  {&offOn, 0.5, 1},     {&offOn, 1.0, 1},
        {&detune, 0.0, -12}, {&detune, 0.5, 0},  {&detune, 1.0, 12},
        // Host values outside 0..1 and NaN stay inside the range.
        {&detune, -0.5, -12}, {&detune, 7.0, 12}, {&detune, std::numeric_limits<double>::quiet_NaN(), -12},
    };
    for (const auto& c : cases) EXPECT_EQ(c.row->toPlainInt(c.normalized), c.plain) << c.row->name << " " << c.normalized;
}

TEST(ParamInfo, DiscreteRoundTripIsExact) {
    const ParamInfo detune("Detune", int32_t{0}, int32_t{-12}, int32_t{12}, 6);
    for (int32_t n = -12; n <= 12; ++n) EXPECT_EQ(detune.toPlainInt(detune.toNormalized(n)), n);
}

TEST(ParamInfo, ExtremePlainValuesNormaliseWithoutOverflow) {
    // Corrupt states can carry any int32; the result lies outside 0..1 and the
    // caller limits it.
    const ParamInfo detune("Detune", int32_t{0}, int32_t{-12}, int32_t{12}, 6);
    const ParamInfo range("Range", int32_t{1}, int32_t{1}, int32_t{3}, 1);
    // The distance from the minimum, 2147483647 + 12, does not fit in int32, so it needs a wider
    // type.
    EXPECT_GT(detune.toNormalized(std::numeric_limits<int32_t>::max()), 1.0e7);
    EXPECT_LT(range.toNormalized(std::numeric_limits<int32_t>::min()), -1.0e8);
}

TEST(ParamInfo, ContinuousConversion) {
    const ParamInfo fine("Fine", -5.0f, -100.0f, 100.0f, {"Flat", "Sharp"}, 7);
    // -100 + 0.475 x 200 = -5.
    EXPECT_FLOAT_EQ(fine.toPlainFloat(0.475), -5.0f);
    EXPECT_FLOAT_EQ(fine.toPlainFloat(0.0), -100.0f);
    EXPECT_FLOAT_EQ(fine.toPlainFloat(1.0), 100.0f);
    EXPECT_NEAR(fine.toNormalized(-5.0f), 0.475, 1e-7);
    EXPECT_FLOAT_EQ(fine.toPlainFloat(2.0), 100.0f);
}

TEST(ParamInfo, ConstructorsSetTypeAndRange) {
    const ParamInfo none("obsolete", 1);
    EXPECT_EQ(none.type, ParamInfo::kNone);
    // Four labels and no explicit range give 0..3.
    const ParamInfo labelled("Mode", int32_t{2}, {"a", "b", "c", "d"}, 0);
    EXPECT_EQ(labelled.type, ParamInfo::kInt);
    EXPECT_EQ(labelled.min.i, 0);
    EXPECT_EQ(labelled.max.i, 3);
    const ParamInfo unit("Rate", 0.5f, 1);
    EXPECT_EQ(unit.type, ParamInfo::kFloat);
    EXPECT_EQ(unit.min.f, 0.0f);
    EXPECT_EQ(unit.max.f, 1.0f);
}

TEST(ParamInfo, ClampKeepsStateValuesInRange) {
    const ParamInfo fine("Fine", -5.0f, -100.0f, 100.0f, 7);
    EXPECT_EQ(fine.clampFloat(250.0f), 100.0f);
    EXPECT_EQ(fine.clampFloat(-std::numeric_limits<float>::infinity()), -100.0f);
    // NaN has no nearest bound, so the default is returned.
    EXPECT_EQ(fine.clampFloat(std::numeric_limits<float>::quiet_NaN()), -5.0f);
    const ParamInfo slope("Slope", int32_t{1}, {"12", "24"}, 0);
    EXPECT_EQ(slope.clampInt(7), 1);
    EXPECT_EQ(slope.clampInt(-3), 0);
}

TEST(ParamInfo, LookUpsByName) {
    const ModuleInfo vcf("VCF", {ParamInfo("Slope", int32_t{1}, {"a", "b"}, 0), ParamInfo("Cutoff", 0.75f, 1)}, 9);
    EXPECT_EQ(vcf["Cutoff"].id, 1);
    EXPECT_EQ(vcf["cutoff"].id, -1);
    EXPECT_EQ(vcf["Missing"].name, "invalid");
    // A miss returns one shared row, so callers may compare addresses or test for id -1.
    EXPECT_EQ(&vcf["Missing"], &ParamInfo::invalid());
    const ProcessorInfo table({vcf}, 0);
    EXPECT_EQ(table["VCF"].id, 9);
    EXPECT_EQ(table["VCA"].id, -1);
    // find takes positions, not ids: VCF has id 9 but is module 0 here.
    EXPECT_EQ(table.find(0, 1)->name, "Cutoff");
    EXPECT_EQ(table.find(0, 2), nullptr);
    EXPECT_EQ(table.find(1, 0), nullptr);
    EXPECT_EQ(table.find(-1, 0), nullptr);
}

TEST(ParamInfo, TagEncoding) {
    // The tag is processor x 1024 + module x 32 + parameter: 9 x 32 + 4 = 292.
    EXPECT_EQ(makeTag(0, 9, 4), 292u);
    EXPECT_EQ(makeTag(1, 3, 0), 1120u);
    EXPECT_EQ(tagProcessor(1123), 1);
    EXPECT_EQ(tagModule(1123), 3);
    EXPECT_EQ(tagParam(1123), 3);
}
