/*
 * Stores incoming samples in a ring and reads each output a fractional distance behind the write
 * position, blending two neighbouring slots. process also counts the +0 samples written in a row;
 * once they fill the ring, a caller may replace a silent process by skip.
 */
#include "performance/VIDelay.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace Steinberg::Vst::AmbrelSynth {

VIDelay::VIDelay(int maximumDelay)
    : size(std::max(maximumDelay, 0) + 1), ring(new float[static_cast<size_t>(size)]()), quietWrites(size) {}

VIDelay::~VIDelay() = default;

void VIDelay::clear() {
    std::fill(ring.get(), ring.get() + size, 0.0f);
    quietWrites = size;
}

void VIDelay::skip(int count) {
    if (count > 0) writeIndex = static_cast<int>((static_cast<int64_t>(writeIndex) + count) % size);
}

void VIDelay::process(const float* input, float* output, const float* delays, int count) {
    float* const line = ring.get();
    const int n = size;
    const float longest = static_cast<float>(n - 1);
    const float wrap = static_cast<float>(n);
    int w = writeIndex;
    uint32_t written = 0;  // the bits of everything written, or-ed
    for (int k = 0; k < count; ++k) {
        line[w] = input[k];
        written |= std::bit_cast<uint32_t>(input[k]);
        const float d = delays[k];
        // Both comparisons are false for a NaN in the first test, which gives 0.
        const float delay = d > 0.0f ? (d < longest ? d : longest) : 0.0f;
        float position = static_cast<float>(w) - delay;
        if (position < 0.0f) position += wrap;
        int i = static_cast<int>(position);
        const float frac = position - static_cast<float>(i);
        // A position a hair below 0 rounds to exactly the size when the size
        // is added: that is index 0.
        if (i >= n) i -= n;
        // With size 5, w 1 and delay 2.5, position is -1.5, wrapped to 3.5: half of slot 3, half
        // of slot 4.
        const int j = i + 1 < n ? i + 1 : 0;
        output[k] = (1.0f - frac) * line[i] + frac * line[j];
        w = w + 1 < n ? w + 1 : 0;
    }
    writeIndex = w;
    if (count > 0) quietWrites = written == 0 ? std::min<int64_t>(quietWrites + count, size) : 0;
}

} // namespace Steinberg::Vst::AmbrelSynth
