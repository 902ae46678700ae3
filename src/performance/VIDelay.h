#pragma once

#include <cstdint>
#include <memory>

namespace Steinberg::Vst::AmbrelSynth {

// A delay line with a per-sample fractional delay, read with linear
// interpolation.
class VIDelay {
public:
    // Delays of 0 .. maximumDelay samples (maximumDelay at least 0).
    explicit VIDelay(int maximumDelay);
    virtual ~VIDelay();
    VIDelay(const VIDelay&) = delete;
    VIDelay& operator=(const VIDelay&) = delete;

    // Per sample: writes input[k], then reads delays[k] samples back into
    // output[k]. A delay of 0 returns the sample just written. Delays outside
    // 0 .. maximumDelay() are taken as the nearer end and one that is not a
    // number as 0, so no read falls outside the line. input == output is
    // allowed.
    void process(const float* input, float* output, const float* delays, int count);
    // Silence in the whole line.
    void clear();

    // Whether the whole line is known to hold +0 (bit for bit): the last
    // size samples written were all +0 (a block counts only when everything it
    // wrote was +0). Then process on count samples of +0 would write +0
    // throughout: skip(count) moves the write position as it would.
    bool holdsSilence() const { return quietWrites >= size; }
    void skip(int count);

    int maximumDelay() const { return size - 1; }

private:
    int writeIndex = 0;
    int size;
    std::unique_ptr<float[]> ring;
    int64_t quietWrites;
};

} // namespace Steinberg::Vst::AmbrelSynth
