/*
 * Checks the noise generator against a scalar model that steps four independent linear
 * congruential sequences, one per lane. Output sample i comes from lane i % 4, and the raw,
 * unit-range and bipolar forms are different views of the same 32-bit states. A generator carries
 * its state from one call to the next, so expected values depend on how many steps it has already
 * taken. The last test checks that NoiseGen objects built on one PRNG continue a single sequence.
 */
#include "voice/NoiseGen.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

using namespace Steinberg::Vst::AmbrelSynth;

namespace {
// Scalar model of the four sequences: s = a x s + c modulo 2^32 per lane.
struct Model {
    uint32_t s[4] = {2u, 1u, 2u, 1u};
    uint32_t next(int lane) {
        static constexpr uint32_t a[4] = {214013u, 17405u, 214013u, 69069u};
        static constexpr uint32_t c[4] = {2531011u, 10395331u, 13737667u, 1u};
        s[lane] = a[lane] * s[lane] + c[lane];
        return s[lane];
    }
};
} // namespace

TEST(Prng, KnownValuesFromTheInitialState) {
    PRNG raw;
    unsigned first[4];
    raw.generate(first, 4);
    EXPECT_EQ(first[0], 2959037u);
    EXPECT_EQ(first[1], 10412736u);
    EXPECT_EQ(first[2], 14165693u);
    EXPECT_EQ(first[3], 69070u);

    // Each value is the low 23 bits of the raw state times 2^-22, minus 1. For the first, 2959037
    // / 4194304 - 1 = -0.29451.
    const float expected[16] = {-0.2945106f,  -0.5174103f,  0.3773644f,   -0.9835324f, -0.49422932f, 0.9525459f,
                                0.16202068f,  0.3986795f,   -0.8953173f,  -0.46049643f, -0.19219232f, 0.39403057f,
                                -0.9413209f, -0.46184802f, -0.3788209f, -0.7024925f};
    PRNG bipolar;
    float out[16];
    bipolar.generate_bi(out, 16);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
}

TEST(Prng, AllFormsFollowTheFourSequences) {
    // Long enough for the states to use all 32 bits, so that a wrong lane
    // multiply shows in the raw values and, through the carries, in the floats.
    constexpr size_t n = 4096;
    PRNG rawGen, unitGen, biGen;
    std::vector<unsigned> raw(n);
    std::vector<float> unit(n), bi(n);
    rawGen.generate(raw.data(), n);
    unitGen.generate(unit.data(), n);
    // In pieces of different lengths: the sequence runs on across calls.
    biGen.generate_bi(bi.data(), 100);
    // Both lengths, 100 and 3996, are multiples of four, so the second call resumes at lane 0 and
    // no sample is left unwritten at the join.
    biGen.generate_bi(bi.data() + 100, n - 100);

    Model model;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t s = model.next(static_cast<int>(i % 4));
        const uint32_t mantissa = s & 0x007FFFFFu;
        ASSERT_EQ(raw[i], s) << i;
        // Exact comparison works because a 23-bit integer fits a float and scaling by a power of
        // two does not round.
        ASSERT_EQ(unit[i], static_cast<float>(mantissa) * 0x1p-23f) << i;
        ASSERT_EQ(bi[i], static_cast<float>(mantissa) * 0x1p-22f - 1.0f) << i;
        ASSERT_TRUE(unit[i] >= 0.0f && unit[i] < 1.0f);
        ASSERT_TRUE(bi[i] >= -1.0f && bi[i] < 1.0f);
    }
}

TEST(Prng, WritesWholeStepsOnlyAndLeavesTheRest) {
    constexpr uint32_t sentinel = 0xDEADBEEFu;
    // As a float this pattern is finite and far below -1, so no generated sample can equal it.
    const float fsentinel = std::bit_cast<float>(sentinel);
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(form);
        PRNG gen;
        uint32_t out[8];
        for (uint32_t& v : out) v = sentinel;
        float fout[8];
        for (float& v : fout) v = fsentinel;
        if (form == 0) gen.generate(out, 7);
        if (form == 1) gen.generate(fout, 7);
        if (form == 2) gen.generate_bi(fout, 7);
        for (int i = 0; i < 8; ++i) {
            const uint32_t bits = form == 0 ? out[i] : std::bit_cast<uint32_t>(fout[i]);
            if (i < 4)
                EXPECT_NE(bits, sentinel) << i;
            else
                EXPECT_EQ(bits, sentinel) << i;
        }
        // One step was taken, not two.
        unsigned next[4];
        gen.generate(next, 4);
        // The lane's second value, from unsigned arithmetic that wraps modulo 2^32. Had the
        // request for 7 samples taken two steps, this would be the third.
        EXPECT_EQ(next[0], 214013u * 2959037u + 2531011u);
    }
}

TEST(Prng, SeedSetsTheLanePattern) {
    // The largest seed covers the wrap: x + 1 becomes 0 in lanes 0 and 2.
    for (unsigned x : {0u, 12345u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(x);
        PRNG gen;
        gen.seed(x);
        EXPECT_EQ(gen.state[0], x + 1u);
        EXPECT_EQ(gen.state[1], x);
        EXPECT_EQ(gen.state[2], x + 1u);
        EXPECT_EQ(gen.state[3], x);
    }
}

TEST(Noise, VoicesShareTheirEnginesGeneratorAndEnginesShareNothing) {
    PRNG engineA, engineB, reference;
    NoiseGen voice1(engineA), voice2(engineA), otherEngine(engineB);
    alignas(16) float a1[512], a2[512], b1[512], expected[1024];
    reference.generate_bi(expected, 1024);

    voice1.fill(a1, 512);
    otherEngine.fill(b1, 512);  // must not advance engine A's sequence
    voice2.fill(a2, 512);
    for (size_t i = 0; i < 512; ++i) {
        ASSERT_EQ(a1[i], expected[i]) << i;
        // voice2 starts where voice1 stopped, 512 samples into the shared sequence.
        ASSERT_EQ(a2[i], expected[512 + i]) << i;
        ASSERT_EQ(b1[i], expected[i]) << i;  // every engine starts from (2, 1, 2, 1)
    }
}
