#include "engine/Downsamplerx2.h"

#include "engine/Silence.h"
#include "engine/Simd.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Steinberg::Vst::AmbrelSynth {

// First half k[0..32] (k[32] is the centre tap); the second half mirrors it.
const float linphase_kernel[65] = {
    2.20831066e-06f,  -2.57409113e-07f, -7.47274225e-06f, -5.92065408e-06f, 1.714264e-05f,
    3.31334522e-05f,  -1.54976933e-05f, -9.9234072e-05f,  -5.25287178e-05f, 0.000186202553f,
    0.000287534349f,  -0.000156210794f, -0.000771197316f, -0.000362881809f, 0.00137540046f,
    0.00235014572f,   3.93140363e-05f,  -0.00400653062f,  -0.00381296524f,  0.00341903931f,
    0.0100365132f,    0.004238375f,     -0.0123711787f,   -0.0191680249f,   0.00081839721f,
    0.0312695801f,    0.0295756627f,    -0.0214383546f,   -0.0721561238f,   -0.0380362533f,
    0.10996262f,      0.291776389f,     0.374145955f,     0.291776389f,     0.10996262f,
    -0.0380362533f,   -0.0721561238f,   -0.0214383546f,   0.0295756627f,    0.0312695801f,
    0.00081839721f,   -0.0191680249f,   -0.0123711787f,   0.004238375f,     0.0100365132f,
    0.00341903931f,   -0.00381296524f,  -0.00400653062f,  3.93140363e-05f,  0.00235014572f,
    0.00137540046f,   -0.000362881809f, -0.000771197316f, -0.000156210794f, 0.000287534349f,
    0.000186202553f,  -5.25287178e-05f, -9.9234072e-05f,  -1.54976933e-05f, 3.31334522e-05f,
    1.714264e-05f,    -5.92065408e-06f, -7.47274225e-06f, -2.57409113e-07f, 2.20831066e-06f,
};

namespace {
float* alignedFloats(size_t count) {
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 582 floats
    // are 2328 bytes and become 2336.
    void* p = std::aligned_alloc(16, ((count * sizeof(float) + 15) / 16) * 16);
    if (!p) throw std::bad_alloc();
    std::memset(p, 0, count * sizeof(float));
    return static_cast<float*>(p);
}
} // namespace

Downsamplerx2::Downsamplerx2()
    : work(alignedFloats(kWorkSize + 3)), kernelA(alignedFloats(kKernelSize)), kernelB(alignedFloats(kKernelSize)) {
    // The shift by two makes kernelB's sum the output two input samples later. The untouched
    // entries stay zero from the allocation and pad both kernels to 68, a whole number of vectors.
    for (int j = 0; j < kTaps; ++j) {
        kernelA[j] = linphase_kernel[j];
        kernelB[j + 2] = linphase_kernel[j];
    }
}

Downsamplerx2::~Downsamplerx2() {
    std::free(work);
    std::free(kernelA);
    std::free(kernelB);
}

// `quiet` may be set only because the history is cleared with it.
void Downsamplerx2::reset() {
    clear(work, kWorkSize);
    quiet = true;
}

void Downsamplerx2::clear(float* buffer, unsigned long count) { std::memset(buffer, 0, count * sizeof(float)); }

void Downsamplerx2::process(const float* input, float* output, unsigned long frames, bool inputSilent) {
    using namespace simd;
    assert(frames % 2 == 0);
    unsigned long remaining = 2 * frames;
    while (remaining > 0) {
        const int chunk = static_cast<int>(remaining < kMaxChunk ? remaining : kMaxChunk);
        if (skipsSilence && quiet && (inputSilent || silence::allPositiveZero(input, chunk))) {
            // What the filter computes here, and its history stays +0.
            clear(output, static_cast<unsigned long>(chunk / 2));
            input += chunk;
            output += chunk / 2;
            remaining -= static_cast<unsigned long>(chunk);
            continue;
        }
        std::memcpy(work + kHistory, input, static_cast<size_t>(chunk) * sizeof(float));
        for (int i = 0; 4 * i < chunk; ++i) {
            const float* x = work + 4 * i;
            f4 even = zero(), odd = zero();
            for (int t = 0; t < kKernelSize; t += 4) {
                const f4 s = load(x + t);
                even = add(even, mul(s, load(kernelA + t)));
                odd = add(odd, mul(s, load(kernelB + t)));
            }
            // Horizontal sums of the two accumulators.
            const f4 pair = _mm_add_ps(_mm_unpacklo_ps(even, odd), _mm_unpackhi_ps(even, odd));
            const f4 sums = _mm_add_ps(pair, _mm_movehl_ps(pair, pair));
            _mm_storel_pi(reinterpret_cast<__m64*>(output + 2 * i), sums);
        }
        std::memmove(work, work + chunk, kHistory * sizeof(float));
        quiet = silence::allPositiveZero(work, kHistory);
        input += chunk;
        output += chunk / 2;
        remaining -= static_cast<unsigned long>(chunk);
    }
}

} // namespace Steinberg::Vst::AmbrelSynth
