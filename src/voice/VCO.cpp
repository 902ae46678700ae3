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
    const auto convert = [&](simd::f4 p) {
        // max(pitch, 0) also turns a NaN pitch into 0.
        const simd::f4 volts = simd::max(p, simd::zero());
        const simd::f4 octaves = simd::min(simd::mul(volts, octavesPerVolt), top);
        return simd::mul(scale, fastExp2(octaves));
    };
    // A held note without pitch modulation: one conversion for the block.
    // (max(-0, 0) is 0, so 0 and -0 convert alike.)
    if (n > 0 && simd::repeatsFirst(pitch, n)) {
        const simd::f4 increment = convert(simd::load(pitch));
        for (int64_t i = 0; i < n; i += 4) simd::store(increments + i, increment);
        return;
    }
    for (int64_t i = 0; i < n; i += 4) simd::store(increments + i, convert(simd::load(pitch + i)));
}

// Whether two pitch signals are equal sample by sample. Equal pitches give
// equal increments (0 and -0 alike, as both read as 0); a NaN is equal to
// nothing, so a signal with one is converted on its own.
bool samePitches(const float* a, const float* b, int64_t n) {
    return simd::allGroups(a, b, 0, n, [](simd::f4 x, simd::f4 y) { return _mm_castps_si128(_mm_cmpeq_ps(x, y)); });
}

} // namespace

void VCO::increments(float* master, float* audible, const float* pitch, const float* syncPitch, float sampleRate,
                     int64_t n) {
    const float k = (1.0f / sampleRate) * 27.5f;
    toIncrements(master, pitch, k, n);
    if (samePitches(pitch, syncPitch, n)) {
        simd::copy(audible, master, n);
    } else {
        toIncrements(audible, syncPitch, k, n);
    }
}

void VCO::process(Buffer& out, const Buffer& pitch, const Buffer& syncPitch, const Buffer& pulseWidth, float sawGain,
                  float squareGain, float subGain, float sampleRate) {
    const float k = (1.0f / sampleRate) * 27.5f;
    const int64_t n = out.frames();
    // The master increments go into out, which the loop then overwrites sample
    // by sample with the output.
    toIncrements(out.data(), pitch.data(), k, n);
    if (samePitches(pitch.data(), syncPitch.data(), n)) {
        // Without sync detune the audible increments are the master ones; the
        // loop reads both before it writes a sample's output.
        processPWMSyncTesting(out.data(), out.data(), out.data(), pulseWidth.data(), sawGain, squareGain, subGain,
                              static_cast<int>(n));
        return;
    }
    Buffer audible(out.info());
    toIncrements(audible.data(), syncPitch.data(), k, n);
    processPWMSyncTesting(out.data(), out.data(), audible.data(), pulseWidth.data(), sawGain, squareGain, subGain,
                          static_cast<int>(n));
}

} // namespace Steinberg::Vst::AmbrelSynth
