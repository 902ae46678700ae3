#pragma once

#include <cstddef>

namespace Steinberg::Vst::AmbrelSynth {

// The 65-tap linear-phase low-pass kernel of the decimator (symmetric, sums to 1).
extern const float linphase_kernel[65];

// Halves the sample rate of the synthesis signal: a 65-tap linear-phase FIR
// low-pass evaluated at every second input sample. The filter delays the
// signal by 34 input samples, 17 samples at the output rate.
//
// Silence costs next to nothing: while its history and a chunk of input are
// all +0 (bit for bit), the sums it would form are +0 as well (every one
// starts from +0, and +0 plus a product of +0 is +0), so it writes +0 and
// leaves the history as it is. Any other input, -0 included, is filtered.
class Downsamplerx2 {
public:
    static constexpr int kTaps = 65;
    static constexpr int kHistory = 66;
    static constexpr int kMaxChunk = 512;

    Downsamplerx2();
    ~Downsamplerx2();
    Downsamplerx2(const Downsamplerx2&) = delete;
    Downsamplerx2& operator=(const Downsamplerx2&) = delete;

    // Reads 2 x frames input samples and writes frames output samples. frames
    // must be even. Input and output may not overlap. inputSilent: the caller
    // knows the input to be +0 throughout, which spares looking.
    void process(const float* input, float* output, unsigned long frames, bool inputSilent = false);

    void reset();
    static void clear(float* buffer, unsigned long count);

    // Off filters silence as well, as the reference the tests compare with.
    bool skipsSilence = true;

private:
    static constexpr int kWorkSize = kHistory + kMaxChunk + 1;  // 579
    static constexpr int kKernelSize = 68;

    float* work;      // history followed by the current chunk
    bool quiet = true;  // the history is all +0
    float* kernelA;   // k[0..64], 0, 0, 0: even outputs
    float* kernelB;   // 0, 0, k[0..64], 0: odd outputs from the same samples
};

} // namespace Steinberg::Vst::AmbrelSynth
