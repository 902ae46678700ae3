#include "voice/VCO.h"

#include "engine/Simd.h"
#include "voice/FastExp2.h"

namespace Steinberg::Vst::AmbrelSynth {

namespace {

// fastExp2 builds its result in the exponent field, which holds 2^x only for
// x below 127. 64 octaves above 27.5 Hz is far beyond any pitch a voice asks
// for and keeps every increment finite.
constexpr float kMaxOctaves = 64.0f;

// Phase increments (cycles per sample) from keyboard voltage, four at a time:
// k * 2^(8 v) with v below 0 read as 0.
void toIncrements(float* increments, const float* pitch, float k, int64_t n) {
    const simd::f4 scale = simd::set1(k);
    const simd::f4 octavesPerVolt = simd::set1(8.0f);
    const simd::f4 top = simd::set1(kMaxOctaves);
    for (int64_t i = 0; i < n; i += 4) {
        // max(pitch, 0) also turns a NaN pitch into 0.
        const simd::f4 volts = simd::max(simd::load(pitch + i), simd::zero());
        const simd::f4 octaves = simd::min(simd::mul(volts, octavesPerVolt), top);
        simd::store(increments + i, simd::mul(scale, fastExp2(octaves)));
    }
}

} // namespace

void VCO::process(Buffer& out, const Buffer& pitch, const Buffer& syncPitch, const Buffer& pulseWidth, float sawGain,
                  float squareGain, float subGain, float sampleRate) {
    const float k = (1.0f / sampleRate) * 27.5f;
    const int64_t n = out.frames();
    // The master increments go into out, which the loop then overwrites sample
    // by sample with the output.
    toIncrements(out.data(), pitch.data(), k, n);
    Buffer audible(out.info());
    toIncrements(audible.data(), syncPitch.data(), k, n);
    processPWMSyncTesting(out.data(), out.data(), audible.data(), pulseWidth.data(), sawGain, squareGain, subGain,
                          static_cast<int>(n));
}

} // namespace Steinberg::Vst::AmbrelSynth
