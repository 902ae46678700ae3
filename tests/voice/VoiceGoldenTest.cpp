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
        cache.setInt(param::vcf::type, type);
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
        rig.cache.setInt(param::vco1::pulseWidthModSource, 1);  // VCO 1 pulse width from LFO1
        rig.cache.setInt(param::vco1::syncDetuneModSource, 4);  // VCO 1 sync detune from EG2
        rig.cache.setInt(param::vco2::pulseWidthModSource, 0);  // VCO 2 pulse width from its amount ("Value")
        rig.cache.setInt(param::vco2::syncDetuneModSource, 2);  // VCO 2 sync detune from LFO2
        rig.cache.setFloat(param::vco1::waveform, 0.4f);  // waveforms and sub oscillators
        rig.cache.setFloat(param::vco1::subOsc, 0.3f);
        rig.cache.setFloat(param::vco2::waveform, 0.7f);
        rig.cache.setFloat(param::vco2::subOsc, 0.5f);
        rig.cache.setInt(param::pitch::modulationModSource, 0);  // pitch modulation from LFO1
        rig.cache.setInt(param::vcf::modulationModSource, 1);  // cutoff modulation from LFO2
        rig.cache.setInt(param::vca::modulationModSource, 2);  // VCA modulation from EG1
        rig.cache.setFloat(param::vca::kbTracking, 0.4f);
        rig.cache.setInt(param::synthesisGlobal::transpose, -3);
        rig.cache.setFloat(param::synthesisGlobal::fine, 17.0f);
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
        rig.cache.setInt(param::vco1::syncDetuneModSource, 0);  // VCO 1 sync detune from its amount
        rig.cache.setInt(param::vco2::pulseWidthModSource, 5);  // VCO 2 pulse width from EG3
        rig.cache.setFloat(param::vco1::waveform, 0.5f);
        rig.cache.setFloat(param::vco1::subOsc, 1.0f);
        rig.cache.setFloat(param::vco2::waveform, 1.0f);
        rig.cache.setFloat(param::vco2::subOsc, 1.0f);
        rig.cache.setInt(param::vcf::modulationModSource, 0);  // cutoff modulation from LFO1
        rig.cache.setInt(param::vca::modulationModSource, 1);  // VCA modulation from LFO2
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
    rig.cache.setInt(param::vco1::pulseWidthModSource, 2);  // VCO 1 pulse width from LFO2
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
        if (b % 37 == 0) rig.cache.setInt(param::vcf::type, (b / 37) % 4);  // 3 plays the ladder too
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
    {0, 0, Patch::Plain, {0xdd1026f4d075c53bull, {0xbd53c7d8u, 0x3e470dd9u, 0x3cb046f7u}}},
    {0, 0, Patch::Heavy, {0xd239f208a761657full, {0x3d220c33u, 0x3d7ceed2u, 0x3d1dc9d3u}}},
    {0, 0, Patch::Extreme, {0xb4f5b874e18332c9ull, {0xbf50de50u, 0x3f7efea5u, 0xbd0d7b58u}}},
    {0, 1, Patch::Plain, {0xc8121cc997a15224ull, {0xbd7b58efu, 0x3e3d583cu, 0x3c12e665u}}},
    {0, 1, Patch::Heavy, {0x1fb7b5ae014cda41ull, {0x3cd85389u, 0x3d53fdb8u, 0x3cf1da3bu}}},
    {0, 1, Patch::Extreme, {0x30c0c96144093370ull, {0x3f412cc8u, 0xbc6f51b7u, 0xbb85547fu}}},
    {1, 0, Patch::Plain, {0x0cc58d6b5fee8063ull, {0xbd96297bu, 0x3e8510f8u, 0x3ccafaf8u}}},
    {1, 0, Patch::Heavy, {0xee697b01fd1866aeull, {0x3cb390bcu, 0xbb9a7f90u, 0x3c148120u}}},
    {1, 0, Patch::Extreme, {0xc2e6e7d5eb0042a3ull, {0xbed94b0au, 0x3d779c85u, 0xbcd43832u}}},
    {1, 1, Patch::Plain, {0xc728439686abbba1ull, {0xbda79e0eu, 0x3e6b7948u, 0x3bbfb225u}}},
    {1, 1, Patch::Heavy, {0x596ca98fe32a95caull, {0x3bc5cfecu, 0x3b2cfd53u, 0x3ba9126eu}}},
    {1, 1, Patch::Extreme, {0xaaf4efeaafa4ec48ull, {0x3d3e1d30u, 0xbeb240e3u, 0x3c9d01e0u}}},
    {2, 1, Patch::Plain, {0x5c6cad96ffbae265ull, {0xbd1bbde3u, 0x3e026885u, 0x3c5b205eu}}},
    {2, 1, Patch::Heavy, {0x6dc48b55fcd9150eull, {0xbd28fa53u, 0xbdccd537u, 0xbcaeb9d4u}}},
    {2, 1, Patch::Extreme, {0x92efd8ed97e45299ull, {0x3e4bc9e7u, 0xbe1c36a8u, 0x3d041f9cu}}},
};
const Golden kVoiceSwitching = {0x67d4a7de25bce0c8ull, {0x3e91b742u, 0x3e49d68fu, 0xbe1b51e4u}};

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
    {Filter::SvfI12, Signal::Music, {0x608a053d01153a21ull, {0xbee472c3u, 0xbdc5f366u, 0x00000000u}}},
    {Filter::SvfI12, Signal::LoudThenSilence, {0x1d8b51f6b6b8759eull, {0x3ec012d8u, 0xbf9c66ecu, 0x00000000u}}},
    {Filter::SvfI12, Signal::Faint, {0x9281075c7d4a358full, {0x00000000u, 0x00000000u, 0x00000000u}}},
    {Filter::SvfI12, Signal::Bursts, {0xec6e98617aaccb9eull, {0x3fb30cbau, 0xbf4b9516u, 0x00000000u}}},
    {Filter::SvfI24, Signal::Music, {0xf9b715dd1f80aa1aull, {0xbeabb5b5u, 0xbe0014d6u, 0x00000000u}}},
    {Filter::SvfI24, Signal::LoudThenSilence, {0xfdee3e28ca608477ull, {0x3d5a8409u, 0xbf41a6b4u, 0x00000000u}}},
    {Filter::SvfI24, Signal::Faint, {0x736f1affa1ac243full, {0x00000000u, 0x00000000u, 0x00000000u}}},
    {Filter::SvfI24, Signal::Bursts, {0x9e002fa2528f3576ull, {0x3fc3b894u, 0xbf59f99bu, 0x00000000u}}},
    {Filter::SvfII12, Signal::Music, {0x7cd9485e77c9af06ull, {0xbeab2637u, 0x3c9ce6eeu, 0xbc578093u}}},
    {Filter::SvfII12, Signal::LoudThenSilence, {0x640896006c51be1dull, {0x3de107e4u, 0xbe89b28cu, 0x00000000u}}},
    {Filter::SvfII12, Signal::Faint, {0x9026900ef95c14dcull, {0x00000000u, 0x00000000u, 0x00000000u}}},
    {Filter::SvfII12, Signal::Bursts, {0xceda7558a5b0f515ull, {0x3d98fab3u, 0x3f8a2a39u, 0xbd37762eu}}},
    {Filter::SvfII24, Signal::Music, {0x289e7784e85c74acull, {0xbe8c7f0bu, 0xbb802db7u, 0xbb605a48u}}},
    {Filter::SvfII24, Signal::LoudThenSilence, {0x6774d27b1eaa3363ull, {0xbe445499u, 0xbe13489eu, 0x00000000u}}},
    {Filter::SvfII24, Signal::Faint, {0xca2ac17a41b05771ull, {0x00000000u, 0x00000000u, 0x00000000u}}},
    {Filter::SvfII24, Signal::Bursts, {0x8ef0a9ef9cc5ccd3ull, {0x3d7aaf54u, 0x3f494b45u, 0xbbc791fbu}}},
    {Filter::Ladder, Signal::Music, {0x54422b0303cb2728ull, {0xbf024119u, 0xbf18006fu, 0x00000000u}}},
    {Filter::Ladder, Signal::LoudThenSilence, {0x460e5c8fe230424cull, {0xbc6adca0u, 0xbce30261u, 0x00000000u}}},
    {Filter::Ladder, Signal::Faint, {0xd316f47e4b214cdeull, {0x00000000u, 0x00000000u, 0x00000000u}}},
    {Filter::Ladder, Signal::Bursts, {0x386360841506d535ull, {0x3f3530d3u, 0x3f447a56u, 0x00000000u}}},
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
    {Tone::Saw, {0x21554a250bf75664ull, {0xbf1b130cu, 0x3ec55fc2u, 0x3f8c1578u}}},
    {Tone::PulseAndSub, {0xf56cffae7a2f1d10ull, {0xbebd7e86u, 0xbfc8aa92u, 0x3f9d49cdu}}},
    {Tone::SyncSweep, {0x471f57b0504d1392ull, {0x3fa598acu, 0xbfa4de15u, 0x3f9d6310u}}},
    {Tone::BeyondTheLimits, {0x5bc42a778bf7cd2bull, {0x3f27a07bu, 0xbf2fdb4du, 0x3eb61daau}}},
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
