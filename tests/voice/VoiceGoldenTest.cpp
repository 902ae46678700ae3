// Reference renders of one voice, and of its oscillator and filters on their
// own, compared bit for bit with the outputs recorded when these renders were
// first made. Each render is reduced to a hash of its float bit patterns and
// three sample values. Any change to the arithmetic of a recursion, to its
// order of evaluation or to its precision shows up here, even where every
// behavioural test still passes; work on the speed of the signal path must
// leave all of these untouched.
//
// A failure prints the reference line as the current code computes it. Only
// replace a reference on purpose, when what the voice computes is meant to
// change.

#include "voice/Voice.h"

#include "engine/Buffer.h"
#include "params/ParamCache.h"
#include "params/ParamTables.h"
#include "performance/SharedControlSignals.h"
#include "voice/EG.h"
#include "voice/Lfo.h"
#include "voice/NoiseGen.h"
#include "voice/RandomSource.h"
#include "voice/VCF.h"
#include "voice/VCF_SVF2.h"
#include "voice/VCO.h"
#include "support/SubnormalsOn.h"

#include "support/BufferPool.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Steinberg::Vst::AmbrelSynth;

namespace {

constexpr int kBlock = 512;
constexpr double kRate = 96000.0;  // the synthesis rate of a 48 kHz host

// ---------------------------------------------------------------------------
// Fingerprints

struct Golden {
    uint64_t hash;
    uint32_t samples[3];  // bit patterns at a quarter, half and the end
};

// FNV-1a over the bit patterns, so that -0 and +0 or two NaNs differ too.
Golden fingerprint(const std::vector<float>& x) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (float v : x) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int b = 0; b < 4; ++b) {
            h ^= (bits >> (8 * b)) & 0xffu;
            h *= 0x100000001b3ull;
        }
    }
    Golden g{h, {0, 0, 0}};
    const size_t at[3] = {x.size() / 4, x.size() / 2, x.size() - 1};
    for (int i = 0; i < 3; ++i) std::memcpy(&g.samples[i], &x[at[i]], sizeof(uint32_t));
    return g;
}

std::string describe(const Golden& g) {
    char text[160];
    std::snprintf(text, sizeof text, "{0x%016" PRIx64 "ull, {0x%08" PRIx32 "u, 0x%08" PRIx32 "u, 0x%08" PRIx32 "u}}",
                  g.hash, g.samples[0], g.samples[1], g.samples[2]);
    return text;
}

void expectGolden(const std::vector<float>& x, const Golden& want, const std::string& what) {
    ASSERT_GT(x.size(), 4u) << what;
    const Golden got = fingerprint(x);
    const bool same = got.hash == want.hash && got.samples[0] == want.samples[0] &&
                      got.samples[1] == want.samples[1] && got.samples[2] == want.samples[2];
    EXPECT_TRUE(same) << what << ": computes " << describe(got) << ", reference " << describe(want);
}

// A reproducible source of test signals that needs no library function.
struct Lcg {
    uint32_t state = 22222u;
    // Uniform in [-1, 1).
    float next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(state)) * 0x1p-31f;
    }
};

// A pool like the engine's.
using Pool = BufferPool;

// ---------------------------------------------------------------------------
// The voice

enum class Patch { Plain, Heavy, Extreme };

const char* name(Patch p) {
    switch (p) {
    case Patch::Plain: return "plain";
    case Patch::Heavy: return "heavy";
    case Patch::Extreme: return "extreme";
    }
    return "?";
}

// One voice with everything it reads, rendered as the synthesis processor
// renders it: the shared signals first, then the voice, block by block.
struct VoiceRig {
    VoiceRig() {
        signals = std::make_unique<SharedControlSignals>(pool.kind);
        voice = std::make_unique<Voice>(VoiceResources{*signals, cache, random, prng});
    }

    void setFilter(int type, int slope, float resonance) {
        cache.setInt(9, 1, type);  // "VCF" "Type"
        voice->filter.setSlope(slope);
        voice->filterSvf2.setSlope(slope);
        voice->filter.setResonance(resonance);
        voice->filterSvf2.setResonance(resonance);
    }

    void setShape(float v) {
        const float x = 2.0f * v - 1.0f;
        signals->shapeHighWeight.setTarget(x > 0.0f ? x * x : 0.0f);
        signals->shapeMidWeight.setTarget(1.0f - x * x);
        signals->shapeLowWeight.setTarget(x < 0.0f ? x * x : 0.0f);
    }

    void block(std::vector<float>& out, double ppq) {
        signals->render(static_cast<float>(kRate));
        Buffer b(pool.kind);
        Context ctx;
        ctx.sampleRate = kRate;
        ctx.ppqPerSample = 120.0 / (60.0 * kRate);
        ctx.ppqPosition = ppq;
        voice->update(b, ctx);
        out.insert(out.end(), b.data(), b.data() + kBlock);
    }

    Pool pool;
    ParamCache cache{polySynthInfo()};
    RandomSource random;
    PRNG prng;
    std::unique_ptr<SharedControlSignals> signals;
    std::unique_ptr<Voice> voice;
};

constexpr int kVoiceBlocks = 563;  // three seconds

// Three seconds of one patch. Every parameter change lands between blocks,
// as the voice allocator makes them, and note events fall inside blocks.
std::vector<float> renderVoice(int type, int slope, Patch patch) {
    const SubnormalsOn subnormals;
    VoiceRig rig;
    Voice& v = *rig.voice;
    SharedControlSignals& s = *rig.signals;
    std::vector<float> out;
    out.reserve(static_cast<size_t>(kVoiceBlocks) * kBlock);
    double ppq = 0.0;
    const double ppqPerBlock = kBlock * 120.0 / (60.0 * kRate);

    switch (patch) {
    case Patch::Plain: {
        // The table's defaults, a little resonance, one note held and released.
        rig.setFilter(type, slope, 0.3f);
        for (EG* eg : {&v.eg1, &v.eg2, &v.eg3}) {
            eg->setAttack(0.15);
            eg->setDecay(0.5);
            eg->setRelease(0.45);
            eg->setSustain(0.7f);
        }
        v.noteOn(60, 0.8f, 0.0f, -1.0f, 37);
        for (int b = 0; b < kVoiceBlocks; ++b) {
            if (b == 375) v.noteOff(60, 211);
            rig.block(out, ppq);
            ppq += ppqPerBlock;
        }
        break;
    }
    case Patch::Heavy: {
        // Sync, pulse-width modulation, ring and noise in the mix, every
        // modulation moving, the shape sweeping, a phrase of gliding notes.
        rig.setFilter(type, slope, 0.85f);
        rig.cache.setInt(0, 2, 1);          // VCO 1 pulse width from LFO1
        rig.cache.setInt(0, 4, 4);          // VCO 1 sync detune from EG2
        rig.cache.setInt(1, 2, 0);          // VCO 2 pulse width from its amount ("Value")
        rig.cache.setInt(1, 4, 2);          // VCO 2 sync detune from LFO2
        rig.cache.setFloat(0, 0, 0.4f);     // waveforms and sub oscillators
        rig.cache.setFloat(0, 1, 0.3f);
        rig.cache.setFloat(1, 0, 0.7f);
        rig.cache.setFloat(1, 1, 0.5f);
        rig.cache.setInt(5, 1, 0);          // pitch modulation from LFO1
        rig.cache.setInt(9, 6, 1);          // cutoff modulation from LFO2
        rig.cache.setInt(10, 2, 2);         // VCA modulation from EG1
        rig.cache.setFloat(10, 0, 0.4f);    // "VCA" "KB Tracking"
        rig.cache.setInt(11, 0, -3);        // "Transpose"
        rig.cache.setFloat(11, 1, 17.0f);   // "Fine"
        v.eg1.setAttack(0.3);
        v.eg1.setDecay(0.4);
        v.eg1.setRelease(0.5);
        v.eg1.setSustain(0.4f);
        v.eg2.setAttack(0.1);
        v.eg2.setDecay(0.55);
        v.eg2.setRelease(0.35);
        v.eg2.setSustain(0.2f);
        v.eg2.setInvert(true);
        v.eg2.setVelocitySens(0.7);
        v.eg3.setAttack(0.05);
        v.eg3.setDecay(0.6);
        v.eg3.setRelease(0.4);
        v.eg3.setSustain(0.8f);
        v.lfo1.rate = 0.55f;
        v.lfo1.waveform = Lfo::kSine;
        v.lfo2.rate = 0.8f;
        v.lfo2.waveform = Lfo::kSampleHold;
        v.pitchSmoother.timeConstant = 0.03f;
        v.pitchSmoother.invalidateRate();
        s.vco1PulseWidthMod.setTarget(0.8f);
        s.vco2PulseWidthMod.setTarget(0.3f);
        s.vco1SyncDetuneMod.setTarget(0.2f);
        s.vco2SyncDetuneMod.setTarget(0.12f);
        s.vco1Gain.setTarget(0.6f);
        s.vco2Gain.setTarget(0.5f);
        s.ringGain.setTarget(0.4f);
        s.noiseGain.setTarget(0.3f);
        s.pitchModAmount.setTarget(0.02f);
        s.cutoff.setTarget(0.35f);
        s.cutoffKeyTracking.setTarget(0.7f);
        s.cutoffModAmount.setTarget(0.25f);
        s.cutoffEnvAmount.setTarget(0.45f);
        s.vcaModAmount.setTarget(0.6f);
        s.vco2PitchOffset = 7.0f / 96.0f;
        const int keys[] = {45, 52, 57, 64, 69, 76, 59, 40};
        for (int b = 0; b < kVoiceBlocks; ++b) {
            if (b % 70 == 3) {
                const int key = keys[(b / 70) % 8];
                const float from = b == 3 ? -1.0f : v.pitchSmoother.current;
                v.noteOn(key, 0.5f + 0.06f * static_cast<float>(b % 7), 3.5f, from, (b * 37) % kBlock);
            }
            if (b % 70 == 55) v.noteOff(v.key, (b * 53) % kBlock);
            if (b % 23 == 0) rig.setShape(static_cast<float>((b / 23) % 9) / 8.0f);
            if (b % 41 == 0) s.pitchVcoSelect = (b / 41) % 3;
            if (b % 61 == 0) s.cutoff.setTarget(0.15f + 0.1f * static_cast<float>((b / 61) % 6));
            rig.block(out, ppq);
            ppq += ppqPerBlock;
        }
        break;
    }
    case Patch::Extreme: {
        // Full resonance, everything at full level, cutoffs beyond both ends
        // of the range, keys up to where the oscillators limit their rates.
        rig.setFilter(type, slope, 1.0f);
        rig.cache.setInt(0, 4, 0);          // VCO 1 sync detune from its amount
        rig.cache.setInt(1, 2, 5);          // VCO 2 pulse width from EG3
        rig.cache.setFloat(0, 0, 0.5f);
        rig.cache.setFloat(0, 1, 1.0f);
        rig.cache.setFloat(1, 0, 1.0f);
        rig.cache.setFloat(1, 1, 1.0f);
        rig.cache.setInt(9, 6, 0);          // cutoff modulation from LFO1
        rig.cache.setInt(10, 2, 1);         // VCA modulation from LFO2
        for (EG* eg : {&v.eg1, &v.eg2, &v.eg3}) {
            eg->setAttack(0.02);
            eg->setDecay(0.3);
            eg->setRelease(0.2);
            eg->setSustain(1.0f);
        }
        v.lfo1.rate = 1.0f;
        v.lfo1.waveform = Lfo::kSquare;
        v.lfo2.rate = 0.2f;
        v.lfo2.waveform = Lfo::kTri;
        s.vco1Gain.setTarget(1.0f);
        s.vco2Gain.setTarget(1.0f);
        s.ringGain.setTarget(1.0f);
        s.noiseGain.setTarget(1.0f);
        s.vco1SyncDetuneMod.setTarget(1.0f);
        s.vco2PulseWidthMod.setTarget(1.0f);
        s.cutoffKeyTracking.setTarget(2.0f);
        s.cutoffModAmount.setTarget(1.0f);
        s.cutoffEnvAmount.setTarget(1.0f);
        s.vcaModAmount.setTarget(1.0f);
        const int keys[] = {127, 0, 108, 21, 96, 120};
        for (int b = 0; b < kVoiceBlocks; ++b) {
            if (b % 90 == 0) v.noteOn(keys[(b / 90) % 6], 1.0f, -40.0f, -1.0f, (b * 11) % kBlock);
            if (b % 90 == 80) v.noteOff(v.key, 100);
            if (b % 47 == 0) s.cutoff.setTarget((b / 47) % 2 ? 1.3f : -0.4f);
            if (b % 31 == 0) rig.setShape(static_cast<float>((b / 31) % 5) / 4.0f);
            rig.block(out, ppq);
            ppq += ppqPerBlock;
        }
        break;
    }
    }
    return out;
}

// "Type" and "Slope" switched while a phrase plays: each filter resumes from
// its own state, stage 1 of the 24 dB filters from wherever it was left.
std::vector<float> renderVoiceSwitching() {
    const SubnormalsOn subnormals;
    VoiceRig rig;
    Voice& v = *rig.voice;
    SharedControlSignals& s = *rig.signals;
    rig.setFilter(0, 1, 0.7f);
    rig.cache.setInt(0, 2, 2);  // VCO 1 pulse width from LFO2
    s.vco1PulseWidthMod.setTarget(0.6f);
    s.vco2Gain.setTarget(0.5f);
    s.noiseGain.setTarget(0.1f);
    s.cutoff.setTarget(0.4f);
    s.cutoffEnvAmount.setTarget(0.3f);
    rig.setShape(0.3f);
    std::vector<float> out;
    for (int b = 0; b < kVoiceBlocks; ++b) {
        if (b % 60 == 0) v.noteOn(48 + (b / 60) % 12, 0.9f, 0.0f, -1.0f, 0);
        if (b % 60 == 50) v.noteOff(v.key, 0);
        if (b % 37 == 0) rig.cache.setInt(9, 1, (b / 37) % 4);  // 3 plays the ladder too
        if (b % 53 == 0) {
            v.filter.setSlope((b / 53) % 2);
            v.filterSvf2.setSlope(((b / 53) + 1) % 2);
        }
        if (b % 29 == 0) {
            const float r = static_cast<float>((b / 29) % 5) * 0.25f;
            v.filter.setResonance(r);
            v.filterSvf2.setResonance(r);
        }
        rig.block(out, 0.0);
    }
    return out;
}

struct VoiceCase {
    int type, slope;
    Patch patch;
    Golden golden;
};

const VoiceCase kVoiceCases[] = {
    {0, 0, Patch::Plain, {0x0da1def6ac15606full, {0xbe97e049u, 0xbe663bc2u, 0xbd82ae2eu}}},
    {0, 0, Patch::Heavy, {0x377422b77ae95025ull, {0x3c508a4au, 0x3d697f64u, 0x3e27c442u}}},
    {0, 0, Patch::Extreme, {0xf05e5c6ee9bb4e88ull, {0xbf7e459eu, 0x3f884567u, 0x3d3813ccu}}},
    {0, 1, Patch::Plain, {0xa4563d29792cb38eull, {0xbe96fcc4u, 0xbe71c956u, 0xbd9465ddu}}},
    {0, 1, Patch::Heavy, {0xaf3afcd1d93e6d18ull, {0xbb4c9cfbu, 0x3d4a314cu, 0x3dc786d0u}}},
    {0, 1, Patch::Extreme, {0x0af7d8e49639b305ull, {0x3e84c07bu, 0x3a85c4bau, 0x3cad18a8u}}},
    {1, 0, Patch::Plain, {0xd3dcc622693147c5ull, {0xbecb9070u, 0xbe9e150eu, 0xbdb7f865u}}},
    {1, 0, Patch::Heavy, {0x2c39cdd8c45574caull, {0x3ca646c2u, 0xbbba86a8u, 0x3de900ccu}}},
    {1, 0, Patch::Extreme, {0xb65589d38e1082f7ull, {0xbedadc65u, 0x3f030ae1u, 0x3d89e9a4u}}},
    {1, 1, Patch::Plain, {0xf2ceff9745f4dc36ull, {0xbec5bb10u, 0xbe9bac62u, 0xbdd54ec9u}}},
    {1, 1, Patch::Heavy, {0xdc1b233ba1a59543ull, {0x3bb3d917u, 0x3b105a9cu, 0x3d5af403u}}},
    {1, 1, Patch::Extreme, {0x0d1ee45dcab41272ull, {0xbe226fbdu, 0xbeedf73du, 0x3d066296u}}},
    {2, 1, Patch::Plain, {0x78096b801fd90a4eull, {0xbe1c1f46u, 0xbe2c3ab1u, 0xbccc4c08u}}},
    {2, 1, Patch::Heavy, {0x133a637575746007ull, {0xbe1f8a39u, 0xbd9499e7u, 0xbe948b0fu}}},
    {2, 1, Patch::Extreme, {0x1eaeef5dd12fd553ull, {0xbda456fdu, 0x3e5d44ceu, 0x3d9ea417u}}},
};
const Golden kVoiceSwitching = {0xb3d18dca26a9810eull, {0xbd77c470u, 0xbec9babbu, 0x3e96cbc2u}};

// ---------------------------------------------------------------------------
// The filters alone

enum class Filter { SvfI12, SvfI24, SvfII12, SvfII24, Ladder };

const char* name(Filter f) {
    switch (f) {
    case Filter::SvfI12: return "SVF I 12 dB";
    case Filter::SvfI24: return "SVF I 24 dB";
    case Filter::SvfII12: return "SVF II 12 dB";
    case Filter::SvfII24: return "SVF II 24 dB";
    case Filter::Ladder: return "ladder";
    }
    return "?";
}

enum class Signal { Music, LoudThenSilence, Faint, Bursts };

const char* name(Signal s) {
    switch (s) {
    case Signal::Music: return "saw and noise";
    case Signal::LoudThenSilence: return "loud, then silence";
    case Signal::Faint: return "faint";
    case Signal::Bursts: return "bursts";
    }
    return "?";
}

constexpr int kFilterBlocks = 375;  // two seconds at 96 kHz

// Input, cutoff control and shape of one filter render, sample by sample.
struct FilterDrive {
    std::vector<float> input, control, high, mid, low;
    float sampleRate = 96000.0f;
};

FilterDrive driveFor(Signal signal) {
    const size_t n = static_cast<size_t>(kFilterBlocks) * kBlock;
    FilterDrive d;
    d.input.resize(n);
    d.control.resize(n);
    d.high.resize(n);
    d.mid.resize(n);
    d.low.resize(n);
    Lcg noise;
    float saw = 0.0f, sweep = 0.0f, shape = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        // A triangle sweep of the cutoff control and one of the shape.
        sweep += 1.0f / 24000.0f;
        if (sweep >= 2.0f) sweep -= 2.0f;
        const float tri = sweep < 1.0f ? sweep : 2.0f - sweep;
        shape += 1.0f / 70000.0f;
        if (shape >= 2.0f) shape -= 2.0f;
        const float x = (shape < 1.0f ? shape : 2.0f - shape) * 2.0f - 1.0f;
        d.high[i] = x > 0.0f ? x * x : 0.0f;
        d.mid[i] = 1.0f - x * x;
        d.low[i] = x < 0.0f ? x * x : 0.0f;
        switch (signal) {
        case Signal::Music:
            // A saw at about 180 Hz with a little noise; the control from
            // below 0 (55 Hz held) to beyond the cap.
            saw += 0.0019f;
            if (saw >= 1.0f) saw -= 1.0f;
            d.input[i] = (1.0f - 2.0f * saw) * 0.8f + 0.2f * noise.next();
            d.control[i] = -0.3f + 1.6f * tri;
            break;
        case Signal::LoudThenSilence: {
            // +-10 with flips at random samples for a second, then silence:
            // the ring-down has to end in exact zeros, without subnormals.
            const float v = (i / 37) % 2 ? 10.0f : -10.0f;
            const float r = noise.next();
            d.input[i] = i < n / 2 ? (r > 0.9f ? -v : v) : 0.0f;
            d.control[i] = 0.1f + 0.8f * tri;
            break;
        }
        case Signal::Bursts: {
            // Loud noise cut to exact silence at uneven places inside the
            // blocks, the cutoff near the top: the states fall from full level
            // through the flush level within a block.
            const size_t period = 3001 + (i / 9000) * 17;
            d.input[i] = (i % period) < period / 3 ? 4.0f * noise.next() : 0.0f;
            d.control[i] = 0.85f + 0.4f * tri;
            break;
        }
        case Signal::Faint:
            // Noise from about 1e-21 to 1e-17, where the states cross the
            // flush threshold of 1e-20 all the time.
            d.input[i] = 1e-19f * (0.01f + 100.0f * tri * tri) * noise.next();
            d.control[i] = 0.2f + 0.9f * tri;
            break;
        }
    }
    d.sampleRate = signal == Signal::LoudThenSilence ? 192000.0f : signal == Signal::Faint ? 88200.0f : 96000.0f;
    return d;
}

// How a filter render treats the DC blocker and the smoother that the voice
// runs with its filter: not at all, in passes of their own around the filter,
// or as companions inside the filter's loop.
enum class Companions { None, Separate, Fused };

// The filter output, followed by the final state of the filter that ran. With
// a DC blocker and a smoother, their outputs and states follow.
std::vector<float> renderFilter(Filter which, Signal signal, Companions companions = Companions::None) {
    const SubnormalsOn subnormals;
    Pool pool;
    const FilterDrive d = driveFor(signal);
    const bool svf1 = which == Filter::SvfI12 || which == Filter::SvfI24 || which == Filter::Ladder;
    const int slope = which == Filter::SvfI24 || which == Filter::SvfII24 ? 1 : 0;
    VCF f1;
    VCF_SVF2 f2;
    f1.setSlope(slope);
    f2.setSlope(slope);
    // A DC blocker as steep as this one lets the bursts fall silent within a
    // block, so that the filter then runs into its flush level there too.
    Hpf1p dcBlocker;
    dcBlocker.setFc(signal == Signal::Bursts ? 0.25f : 10.0f / d.sampleRate);
    Lpf1p smoother;
    smoother.setFc(0.001f);
    const float resonances[] = {0.0f, 0.35f, 0.6f, 0.9f, 1.0f};
    std::vector<float> out, smoothed;
    for (int b = 0; b < kFilterBlocks; ++b) {
        const float r = resonances[(b / 20) % 5];
        f1.setResonance(r);
        f2.setResonance(r);
        const size_t at = static_cast<size_t>(b) * kBlock;
        Buffer audio(pool.kind), cutoff(pool.kind), high(pool.kind), mid(pool.kind), low(pool.kind);
        Buffer control(pool.kind), controlOut(pool.kind);
        for (int i = 0; i < kBlock; ++i) {
            audio[i] = d.input[at + static_cast<size_t>(i)];
            cutoff[i] = d.control[at + static_cast<size_t>(i)];
            high[i] = d.high[at + static_cast<size_t>(i)];
            mid[i] = d.mid[at + static_cast<size_t>(i)];
            low[i] = d.low[at + static_cast<size_t>(i)];
            // A control with long stretches of exact zeros, as a released
            // envelope gives.
            control[i] = (b / 30) % 2 ? d.high[at + static_cast<size_t>(i)] : 0.0f;
        }
        const FilterCompanions side{&dcBlocker, &smoother, control.data(), controlOut.data()};
        const FilterCompanions* fused = companions == Companions::Fused ? &side : nullptr;
        if (companions == Companions::Separate) dcBlocker.process(audio.data(), audio.data(), kBlock);
        if (which == Filter::Ladder)
            f1.processLadder(audio, cutoff, d.sampleRate, fused);
        else if (svf1)
            f1.process(audio, cutoff, high, mid, low, d.sampleRate, fused);
        else
            f2.process(audio, cutoff, high, mid, low, d.sampleRate, fused);
        if (companions == Companions::Separate) smoother.process(control.data(), controlOut.data(), kBlock);
        out.insert(out.end(), audio.data(), audio.data() + kBlock);
        // The gains the control became are part of the result.
        if (b % 16 == 0) out.insert(out.end(), cutoff.data(), cutoff.data() + kBlock);
        if (companions != Companions::None)
            smoothed.insert(smoothed.end(), controlOut.data(), controlOut.data() + kBlock);
    }
    const float state[] = {f1.stage1.band, f1.stage1.low, f1.stage1.high, f1.stage2.band, f1.stage2.low,
                           f1.stage2.high, f1.ladder.s0,  f1.ladder.s1,   f1.ladder.s2,   f1.ladder.s3,
                           f2.stage1.band, f2.stage1.low, f2.stage1.high, f2.stage2.band, f2.stage2.low,
                           f2.stage2.high};
    out.insert(out.end(), std::begin(state), std::end(state));
    if (companions != Companions::None) {
        out.insert(out.end(), smoothed.begin(), smoothed.end());
        const float companionState[] = {dcBlocker.lastInput, dcBlocker.lastOutput, smoother.state};
        out.insert(out.end(), std::begin(companionState), std::end(companionState));
    }
    return out;
}

struct FilterCase {
    Filter filter;
    Signal signal;
    Golden golden;
};

const FilterCase kFilterCases[] = {
    {Filter::SvfI12, Signal::Music, {0x581d71e25d4e5fb7ull, {0xbedc49bdu, 0xbdcf6059u, 0x00000000u}}},
    {Filter::SvfI12, Signal::LoudThenSilence, {0xfb85eed32bff52beull, {0x3ec087e5u, 0xbf9c20a8u, 0x00000000u}}},
    {Filter::SvfI12, Signal::Faint, {0xf7f90b66b641fa07ull, {0x00000000u, 0x00000000u, 0x00000000u}}},
    {Filter::SvfI12, Signal::Bursts, {0x58312def86d5f6dcull, {0x3fcf20d3u, 0xbf3429b0u, 0x00000000u}}},
    {Filter::SvfI24, Signal::Music, {0xf93bf1741be58011ull, {0xbea576acu, 0xbe01cc93u, 0x00000000u}}},
    {Filter::SvfI24, Signal::LoudThenSilence, {0xedb9fb5d58934abaull, {0x3d7405b3u, 0xbf41184cu, 0x00000000u}}},
    {Filter::SvfI24, Signal::Faint, {0x25dc9ffee8bfe824ull, {0x00000000u, 0x00000000u, 0x00000000u}}},
    {Filter::SvfI24, Signal::Bursts, {0x06636749a83f98e8ull, {0x3fd8cf7eu, 0xbf50a5a6u, 0x00000000u}}},
    {Filter::SvfII12, Signal::Music, {0x46f6f44a481e0ea7ull, {0xbeaa0c7au, 0x3cab4be0u, 0xbc57f46au}}},
    {Filter::SvfII12, Signal::LoudThenSilence, {0xf7ac139894a52279ull, {0x3de19134u, 0xbe89e7ebu, 0x00000000u}}},
    {Filter::SvfII12, Signal::Faint, {0xc5d5f3bcbf592827ull, {0x00000000u, 0x00000000u, 0x00000000u}}},
    {Filter::SvfII12, Signal::Bursts, {0x60a13e438c1c7faeull, {0x3d461eaeu, 0x3f896d47u, 0xbd353c30u}}},
    {Filter::SvfII24, Signal::Music, {0x5ca26919a5414a7cull, {0xbe8bcca7u, 0xbb334e30u, 0xbb61cbf0u}}},
    {Filter::SvfII24, Signal::LoudThenSilence, {0xdfb92a72cc487ae5ull, {0xbe44a4f9u, 0xbe13772cu, 0x00000000u}}},
    {Filter::SvfII24, Signal::Faint, {0x764ed98a51a08455ull, {0x00000000u, 0x00000000u, 0x00000000u}}},
    {Filter::SvfII24, Signal::Bursts, {0x602de2fd9f1cae3full, {0x3d137bfdu, 0x3f48173eu, 0xbbbf1741u}}},
    {Filter::Ladder, Signal::Music, {0x887e5955cb6032adull, {0xbee817ecu, 0xbf1874fcu, 0x00000000u}}},
    {Filter::Ladder, Signal::LoudThenSilence, {0x1b08ce4a1be591e3ull, {0xbc697003u, 0xbce263a3u, 0x00000000u}}},
    {Filter::Ladder, Signal::Faint, {0x1c9ce73098d7f255ull, {0x00000000u, 0x00000000u, 0x00000000u}}},
    {Filter::Ladder, Signal::Bursts, {0x58ac4f50918c40e9ull, {0x3f13decfu, 0x3f45f773u, 0x00000000u}}},
};

// ---------------------------------------------------------------------------
// The oscillator alone

enum class Tone { Saw, PulseAndSub, SyncSweep, BeyondTheLimits };

const char* name(Tone t) {
    switch (t) {
    case Tone::Saw: return "saw";
    case Tone::PulseAndSub: return "pulse and sub";
    case Tone::SyncSweep: return "sync sweep";
    case Tone::BeyondTheLimits: return "beyond the limits";
    }
    return "?";
}

constexpr int kOscillatorBlocks = 375;

std::vector<float> renderOscillator(Tone tone) {
    const SubnormalsOn subnormals;
    Pool pool;
    VCO vco;
    Lcg random;
    std::vector<float> out;
    float lfo = 0.0f, sweep = 0.0f;
    const float sampleRate = tone == Tone::PulseAndSub ? 88200.0f : 96000.0f;
    for (int b = 0; b < kOscillatorBlocks; ++b) {
        Buffer pitch(pool.kind), syncPitch(pool.kind), width(pool.kind), block(pool.kind);
        float saw = 0.6f, square = 0.4f, sub = 0.5f;
        for (int i = 0; i < kBlock; ++i) {
            lfo += 1.0f / 9000.0f;
            if (lfo >= 2.0f) lfo -= 2.0f;
            const float tri = (lfo < 1.0f ? lfo : 2.0f - lfo) * 2.0f - 1.0f;  // -1 .. 1
            sweep += 1.0f / 150000.0f;
            if (sweep >= 2.0f) sweep -= 2.0f;
            const float slow = sweep < 1.0f ? sweep : 2.0f - sweep;  // 0 .. 1
            switch (tone) {
            case Tone::Saw:
                pitch[i] = syncPitch[i] = 0.45f + 0.003f * tri;
                width[i] = 0.5f;
                saw = 1.0f;
                square = sub = 0.0f;
                break;
            case Tone::PulseAndSub:
                // Widths from below one sample's advance to beyond the limit.
                pitch[i] = syncPitch[i] = 0.3f + 0.6f * slow;
                width[i] = 0.5f + 0.505f * tri;
                saw = 0.0f;
                square = 0.8f;
                sub = 0.6f;
                break;
            case Tone::SyncSweep:
                pitch[i] = 0.5f + 0.002f * tri;
                syncPitch[i] = pitch[i] + 0.2f * slow;
                width[i] = 0.5f + 0.4f * tri;
                break;
            case Tone::BeyondTheLimits:
                // Pitches below 0 and far above the rate the audible phase is
                // limited to; master rates above the sampling rate fill the
                // ring of corrections. The gains change every block.
                pitch[i] = -0.5f + 2.3f * slow;
                syncPitch[i] = pitch[i] + 0.1f * random.next();
                width[i] = 0.5f + 0.5f * random.next();
                saw = 0.5f + 0.5f * static_cast<float>(b % 3) * 0.5f;
                square = static_cast<float>(b % 4) * 0.25f;
                sub = static_cast<float>(b % 5) * 0.25f;
                break;
            }
        }
        vco.process(block, pitch, syncPitch, width, saw, square, sub, sampleRate);
        out.insert(out.end(), block.data(), block.data() + kBlock);
    }
    return out;
}

struct OscillatorCase {
    Tone tone;
    Golden golden;
};

const OscillatorCase kOscillatorCases[] = {
    {Tone::Saw, {0x6085d8983d0137d9ull, {0x3f730067u, 0xbef6ca44u, 0xbf41d582u}}},
    {Tone::PulseAndSub, {0xdbf2f1ee157a7a99ull, {0xbebd7e63u, 0xbfc87b3cu, 0x3f9d4be0u}}},
    {Tone::SyncSweep, {0x28aadee19cbc71b8ull, {0x3fa2ff95u, 0xbfa0913au, 0x3fa0b49eu}}},
    {Tone::BeyondTheLimits, {0x4fc52c4a064f888cull, {0x3f1d52eeu, 0xbddafe9du, 0x3e300559u}}},
};

} // namespace

TEST(VoiceGolden, VoiceRendersAreBitIdentical) {
    for (const VoiceCase& c : kVoiceCases) {
        const std::string what = "type " + std::to_string(c.type) + " slope " + std::to_string(c.slope) + ", " +
                                 name(c.patch) + " patch";
        expectGolden(renderVoice(c.type, c.slope, c.patch), c.golden, what);
    }
    expectGolden(renderVoiceSwitching(), kVoiceSwitching, "type and slope switched while playing");
}

TEST(VoiceGolden, FilterRendersAreBitIdentical) {
    for (const FilterCase& c : kFilterCases)
        expectGolden(renderFilter(c.filter, c.signal), c.golden, std::string(name(c.filter)) + ", " + name(c.signal));
}

TEST(VoiceGolden, CompanionsInTheFilterLoopGiveWhatSeparatePassesGive) {
    // The voice runs its DC blocker and the smoother of the amplifier's
    // modulation inside the filter's loop; that must give, bit for bit, what
    // the three in passes of their own give, also where the filter has to go
    // over a block a second time because it came near its flush level.
    for (const FilterCase& c : kFilterCases) {
        const std::vector<float> separate = renderFilter(c.filter, c.signal, Companions::Separate);
        const std::vector<float> fused = renderFilter(c.filter, c.signal, Companions::Fused);
        ASSERT_EQ(separate.size(), fused.size());
        EXPECT_EQ(std::memcmp(separate.data(), fused.data(), separate.size() * sizeof(float)), 0)
            << name(c.filter) << ", " << name(c.signal);
    }
}

TEST(VoiceGolden, EnvelopesRunTogetherGiveWhatEachGivesAlone) {
    // The voice runs its three envelopes through EG::processThree; over notes,
    // releases, retriggers, inversion and a rate change it must give exactly
    // what three separate process calls give.
    const SubnormalsOn subnormals;
    Pool pool;
    EG together[3], alone[3];
    for (int e = 0; e < 3; ++e) {
        for (EG* eg : {&together[e], &alone[e]}) {
            // Some times short enough for the decay and the release to run
            // out, and snap to their ends, within a note: the first's decay,
            // the second's release, the third's decay onto a sustain of 0.
            eg->setAttack(0.05);
            eg->setDecay(e == 1 ? 0.4 : 0.05);
            eg->setRelease(e == 1 ? 0.05 : 0.3 + 0.1 * e);
            eg->setVelocitySens(0.3 * e);
            eg->setInvert(e == 1);
            if (e == 2) eg->setSustain(0.0f);
        }
    }
    std::vector<float> a, b;
    for (int block = 0; block < 400; ++block) {
        const double rate = block < 200 ? kRate : 2.0 * kRate;
        for (int e = 0; e < 3; ++e) {
            for (EG* eg : {&together[e], &alone[e]}) {
                if (block % 50 == 7 * e) eg->triggerAttack((block * 37 + e * 101) % kBlock, 0.8 + 0.1 * e, 0.7);
                if (block % 50 == 30 + 3 * e) eg->triggerRelease((block * 53) % kBlock);
                // Right after the third's decay has run out: a release from
                // where that left the level.
                if (e == 2 && block % 50 == 17) eg->triggerRelease(0);
                if (block % 90 == 45 && e < 2) eg->setSustain(0.2f + 0.3f * static_cast<float>(e));
                if (block == 300) eg->setDecay(0.6);
            }
        }
        Buffer x0(pool.kind), x1(pool.kind), x2(pool.kind), y0(pool.kind), y1(pool.kind), y2(pool.kind);
        Buffer* xs[3] = {&x0, &x1, &x2};
        Buffer* ys[3] = {&y0, &y1, &y2};
        for (int e = 0; e < 3; ++e) {
            together[e].sustainSmoother.process(*xs[e], static_cast<float>(rate));
            alone[e].sustainSmoother.process(*ys[e], static_cast<float>(rate));
        }
        EG* const egs[3] = {&together[0], &together[1], &together[2]};
        float* const data[3] = {x0.data(), x1.data(), x2.data()};
        EG::processThree(egs, data, kBlock, rate);
        for (int e = 0; e < 3; ++e) {
            alone[e].process(ys[e]->data(), kBlock, rate);
            a.insert(a.end(), xs[e]->data(), xs[e]->data() + kBlock);
            b.insert(b.end(), ys[e]->data(), ys[e]->data() + kBlock);
        }
    }
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    for (int e = 0; e < 3; ++e) {
        EXPECT_EQ(together[e].level, alone[e].level) << e;
        EXPECT_EQ(together[e].decayFactor, alone[e].decayFactor) << e;
        EXPECT_EQ(together[e].state, alone[e].state) << e;
    }
}

TEST(VoiceGolden, LfoPairGivesWhatEachGivesAlone) {
    // Lfo::processPair against two process calls: free-running and synced,
    // with catch-ups after note-length changes, and sample and hold drawing
    // from one shared source in the same order. A low rate makes both wrap,
    // and draw, several times in every block.
    RandomSource sharedA, sharedB;
    Lfo pairA(sharedA), pairB(sharedA), aloneA(sharedB), aloneB(sharedB);
    Pool pool;
    std::vector<float> x, y;
    double ppq = 0.0;
    for (int block = 0; block < 500; ++block) {
        for (Lfo* l : {&pairA, &aloneA}) {
            l->rate = 0.6f + 0.05f * static_cast<float>((block / 60) % 8);
            l->waveform = (block / 100) % 2 ? Lfo::kSampleHold : Lfo::kSine;
            l->tempoSync = (block / 150) % 2 == 1;
        }
        for (Lfo* l : {&pairB, &aloneB}) {
            l->rate = 1.0f - 0.07f * static_cast<float>((block / 45) % 9);
            l->waveform = Lfo::kSampleHold;
            l->tempoSync = (block / 120) % 2 == 0;
        }
        Context ctx;
        ctx.sampleRate = 6000.0;
        ctx.ppqPerSample = 120.0 / (60.0 * ctx.sampleRate);
        ctx.ppqPosition = ppq;
        ppq += kBlock * ctx.ppqPerSample;
        Buffer a(pool.kind), b(pool.kind), c(pool.kind), d(pool.kind);
        Lfo::processPair(pairA, a, pairB, b, ctx);
        aloneA.process(c, ctx);
        aloneB.process(d, ctx);
        x.insert(x.end(), a.data(), a.data() + kBlock);
        x.insert(x.end(), b.data(), b.data() + kBlock);
        y.insert(y.end(), c.data(), c.data() + kBlock);
        y.insert(y.end(), d.data(), d.data() + kBlock);
    }
    ASSERT_EQ(x.size(), y.size());
    EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(float)), 0);
    EXPECT_EQ(pairA.phase, aloneA.phase);
    EXPECT_EQ(pairB.phase, aloneB.phase);
}

TEST(VoiceGolden, OscillatorRendersAreBitIdentical) {
    for (const OscillatorCase& c : kOscillatorCases)
        expectGolden(renderOscillator(c.tone), c.golden, name(c.tone));
}
