/*
 * Gives the effects tests what they share: a pool built for a chosen block length, noise to feed
 * in, and two checks on what comes out.
 */
#pragma once

// A pool of host-rate buffers for the effects tests, with blocks of any
// length (a multiple of 4).

#include "engine/Buffer.h"
#include "support/BufferPool.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace ambrel::effects_test {

using Steinberg::Vst::AmbrelSynth::Buffer;
using Steinberg::Vst::AmbrelSynth::BufferBase;
using Steinberg::Vst::AmbrelSynth::BufferStack;

class BlockPool : public BufferPool {
public:
    explicit BlockPool(int blockFrames) : BufferPool(16 * 4096, blockFrames, 1) {}
};

// The same seed gives the same samples on each run.
inline std::vector<float> noise(size_t n, unsigned seed, float amplitude = 0.5f) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-amplitude, amplitude);
    std::vector<float> x(n);
    for (float& v : x) v = u(gen);
    return x;
}

inline bool allFinite(const std::vector<float>& x) {
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

// A NaN fails the comparison inside std::max and is passed over, so check allFinite as well. With
// from at or past the end the result is 0.
inline float peak(const std::vector<float>& x, size_t from = 0) {
    float m = 0.0f;
    for (size_t i = from; i < x.size(); ++i) m = std::max(m, std::fabs(x[i]));
    return m;
}

} // namespace ambrel::effects_test
