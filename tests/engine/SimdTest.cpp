// The block tests that decide whether a row is converted once or sample by
// sample: a wrong "holds" changes the sound, so every place a difference can
// sit (the first group, a group of four taken together, the groups after the
// last whole four) must be found.

#include "engine/Simd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Steinberg::Vst::AmbrelSynth;

namespace {

struct Row {
    alignas(16) float v[44];
};

Row filled(float x) {
    Row r;
    for (float& e : r.v) e = x;
    return r;
}

} // namespace

TEST(Simd, RepeatsFirstFindsADifferenceWhereverItSits) {
    // 44 values: two passes of sixteen, then three single groups.
    for (int64_t n : {4, 8, 16, 20, 32, 44}) {
        const Row same = filled(0.25f);
        EXPECT_TRUE(simd::repeatsFirst(same.v, n)) << n;
        EXPECT_TRUE(simd::repeatsFirstBits(same.v, n)) << n;
        for (int64_t at = 1; at < n; ++at) {
            Row r = same;
            r.v[at] = 0.5f;
            // repeatsFirst compares the groups with the first group, element
            // by element: a block of one group always repeats it.
            EXPECT_EQ(simd::repeatsFirst(r.v, n), n == 4) << n << " at " << at;
            EXPECT_FALSE(simd::repeatsFirstBits(r.v, n)) << n << " at " << at;
        }
    }
}

TEST(Simd, RepeatsFirstBitsTellsTheZerosApartAndKeepsNaNs) {
    Row zeros = filled(0.0f);
    zeros.v[37] = -0.0f;
    EXPECT_TRUE(simd::repeatsFirst(zeros.v, 44));  // 0 and -0 convert alike
    EXPECT_FALSE(simd::repeatsFirstBits(zeros.v, 44));

    const Row nan = filled(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(simd::repeatsFirst(nan.v, 44));  // a NaN equals nothing
    EXPECT_TRUE(simd::repeatsFirstBits(nan.v, 44));
}
