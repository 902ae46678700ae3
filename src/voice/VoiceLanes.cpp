#include "voice/VoiceLanes.h"

#include "engine/Simd.h"
#include "performance/SharedControlSignals.h"
#include "voice/SmallFilters.h"
#include "voice/VCF.h"
#include "voice/VCF_SVF2.h"

#include <cmath>
#include <initializer_list>

namespace Steinberg::Vst::AmbrelSynth {

namespace {

using namespace simd;

// Lane k of each vector is voice k. Every function below computes in each
// lane what the scalar block of the same name computes, operation for
// operation and in the same order, so the lanes' bits are the voices' bits.

// flushTiny, per lane. Values that small are rare while a voice sounds, so
// the flush is a branch: the recursions' chains then carry the value as it
// is, and the test runs beside them.
[[gnu::always_inline]] inline f4 flush(f4 x) {
    const f4 tiny = cmplt(abs(x), set1(kFlushLevel));
    if (_mm_movemask_ps(tiny) == 0) return x;
    return _mm_andnot_ps(tiny, x);
}

// A vector of one value per voice.
template <class Read>
f4 perVoice(Voice* const voices[], int count, Read read) {
    alignas(16) float v[VoiceLanes::kLanes] = {};
    for (int k = 0; k < count; ++k) v[k] = read(*voices[k]);
    return load(v);
}

// Writes lane k of each vector back to voice k, for the voices that rendered.
template <class Write>
void toVoices(Voice* const voices[], const bool rendered[], f4 x, Write write) {
    alignas(16) float v[VoiceLanes::kLanes];
    store(v, x);
    for (int k = 0; k < VoiceLanes::kLanes; ++k)
        if (rendered[k]) write(*voices[k], v[k]);
}

// The DC blocker (Hpf1p::step) and the modulation smoother (Lpf1p::step).
struct Companions {
    f4 x1, y, pole;  // DC blocker: previous input and output, pole
    f4 s, coef;      // smoother
    f4 dcStep(f4 x) {
        y = flush(mul(pole, add(y, sub(x1, x))));
        x1 = x;
        return y;
    }
    f4 smooth(f4 x) {
        s = flush(add(s, mul(sub(x, s), coef)));
        return s;
    }
};

// The shape blend of one stage's outputs, as blendShape forms it.
inline f4 blend(f4 high, f4 band, f4 low, f4 hw, f4 mw, f4 lw) {
    return add(add(mul(high, hw), mul(band, mw)), mul(low, lw));
}

// The state of one state-variable stage (SVF I or SVF II) of every voice:
// its band-pass, low-pass and high-pass values.
struct StageLanes {
    f4 band, low, high;
};

// Stage `stageOf(voice)` of every voice as lanes, and back into the voices
// that rendered, each put to rest when all its values are below kRestLevel.
template <class StageOf>
StageLanes stageFromVoices(Voice* const voices[], int count, StageOf stageOf) {
    return {perVoice(voices, count, [&](Voice& v) { return stageOf(v).band; }),
            perVoice(voices, count, [&](Voice& v) { return stageOf(v).low; }),
            perVoice(voices, count, [&](Voice& v) { return stageOf(v).high; })};
}
inline f4 restMask(f4 a, f4 b, f4 c, f4 d = zero());
template <class StageOf>
void stageToVoices(Voice* const voices[], const bool rendered[], const StageLanes& z, StageOf stageOf) {
    const f4 rest = restMask(z.band, z.low, z.high);
    toVoices(voices, rendered, _mm_andnot_ps(rest, z.band), [&](Voice& v, float x) { stageOf(v).band = x; });
    toVoices(voices, rendered, _mm_andnot_ps(rest, z.low), [&](Voice& v, float x) { stageOf(v).low = x; });
    toVoices(voices, rendered, _mm_andnot_ps(rest, z.high), [&](Voice& v, float x) { stageOf(v).high = x; });
}

// ---- SVF I
using SvfI = StageLanes;

// VCF::softLimit. Most samples have no lane above 2; they skip the
// division, which would otherwise lengthen the stage's chain.
[[gnu::always_inline]] inline f4 softLimit(f4 z) {
    const f4 over = sub(z, set1(2.0f));
    const f4 above = cmpgt(over, zero());
    if (_mm_movemask_ps(above) == 0) return z;
    const f4 bent = add(set1(2.0f), div(over, add(mul(over, set1(0.166667f)), set1(1.0f))));
    return select(above, bent, z);
}

[[gnu::always_inline]] inline void svfIStep(SvfI& z, f4 x, f4 g, f4 kPlusOne, f4 k, f4 a) {
    const f4 one = set1(1.0f);
    const f4 d = div(one, add(one, mul(g, kPlusOne)));
    const f4 s = add(mul(z.high, g), z.band);
    const f4 hp = flush(mul(sub(sub(sub(mul(x, a), mul(add(z.band, s), g)), mul(s, k)), z.low), d));
    const f4 bp = flush(add(z.band, mul(g, add(z.high, hp))));
    const f4 lp = flush(softLimit(add(z.low, mul(g, add(z.band, bp)))));
    z = {bp, lp, hp};
}

// ---- SVF II: band holds the band-pass before its expansion.
using SvfII = StageLanes;

[[gnu::always_inline]] inline f4 expand(f4 v) {
    const f4 m = abs(v);
    const f4 poly = add(set1(0.5f), mul(m, add(set1(0.166667f), mul(m, set1(0.0416667f)))));
    return mul(v, add(set1(1.0f), mul(m, poly)));
}

// One stage's constants per lane: 2R, R - 1 (double), the input gain.
struct SvfIIStage {
    f4 twoR;
    d4 rMinusOne;
    f4 input;
};

// One predictor-corrector step on the scaled input o; band receives expand(y2).
[[gnu::always_inline]] inline void svfIIStep(SvfII& z, f4 o, f4 g, const SvfIIStage& c, f4& band) {
    const f4 e = z.band, L = z.low, h = z.high;
    const f4 divisor = add(mul(add(c.twoR, g), g), set1(1.0f));
    const f4 y1 = div(add(mul(sub(add(sub(o, mul(e, g)), h), L), g), e), divisor);
    const f4 damp1 = toFloat(add(mul(toDouble(y1), c.rMinusOne), toDouble(expand(y1))));
    const f4 h1 = sub(sub(o, mul(set1(2.0f), damp1)), add(mul(add(e, y1), g), L));
    const f4 y2 = flush(add(mul(add(h1, h), g), e));
    const f4 L2 = flush(add(mul(add(e, y2), g), L));
    band = expand(y2);
    const d4 inner = add(mul(toDouble(y2), c.rMinusOne), toDouble(band));
    const f4 h2 = flush(toFloat(sub(sub(toDouble(o), mul(inner, 2.0)), toDouble(L2))));
    z = {y2, L2, h2};
}

inline f4 blendII(const SvfII& z, f4 band, f4 hw, f4 mw, f4 lw) {
    const f4 unscale = set1(VCF_SVF2::kUnscale);
    return blend(mul(z.high, unscale), mul(band, unscale), mul(z.low, unscale), hw, mw, lw);
}

// ---- ladder
struct Ladder {
    f4 a, b, c, d;
};

[[gnu::always_inline]] inline f4 ladderStep(Ladder& z, f4 x, f4 g, f4 k, f4 q) {
    const f4 one = set1(1.0f);
    const f4 G = div(g, add(g, set1(2.0f)));
    const f4 G2 = mul(G, G);
    const f4 G4 = mul(G2, G2);
    const f4 divisor = add(mul(G4, k), one);
    const f4 r = sub(one, mul(set1(2.0f), G));
    const f4 u = mul(x, q);
    f4 S = add(mul(sub(sub(z.a, z.b), mul(G, z.a)), G), sub(z.b, z.c));
    S = add(mul(S, G), sub(z.c, z.d));
    S = add(mul(add(mul(S, G), z.d), set1(2.0f)), mul(u, G4));
    const f4 v = sub(u, div(mul(k, S), divisor));
    const f4 v2 = mul(v, v);
    const f4 sat = div(mul(v, add(v2, set1(27.0f))), add(mul(set1(9.0f), v2), set1(27.0f)));
    const f4 a1 = flush(add(mul(sat, G), mul(r, z.a)));
    const f4 b1 = flush(add(mul(add(z.a, a1), G), mul(r, z.b)));
    const f4 c1 = flush(add(mul(add(z.b, b1), G), mul(r, z.c)));
    const f4 d1 = flush(add(mul(add(z.c, c1), G), mul(r, z.d)));
    const f4 out = add(z.d, d1);
    z = {a1, b1, c1, d1};
    return div(out, q);
}

// A filter of one or two stages over a block, in place, with the DC blocker
// in front and the modulation smoother alongside. gains(i) writes the
// prewarped gains of sample i over its cutoff controls; it runs kGainLead
// samples ahead of the stages, so that a gain is ready long before the
// recursions' chains reach it. first(x, i) and second(x, i) run stage 1 and
// stage 2 on sample i and return their blended outputs. With both stages,
// stage 2 runs one sample behind stage 1, so that the two chains of
// dependent operations run side by side.
constexpr int64_t kGainLead = 4;
template <class Gains, class First, class Second>
[[gnu::flatten]] void runStages(float* audio, float* vcaMod, int64_t n, bool both, Companions& side, Gains gains,
                                First first, Second second) {
    for (int64_t i = 0; i < kGainLead && i < n; ++i) gains(i);
    const auto input = [&](int64_t i) {
        if (i + kGainLead < n) gains(i + kGainLead);
        store(vcaMod + 4 * i, side.smooth(load(vcaMod + 4 * i)));
        return side.dcStep(load(audio + 4 * i));
    };
    if (!both) {
        for (int64_t i = 0; i < n; ++i) store(audio + 4 * i, second(input(i), i));
        return;
    }
    if (n < 1) return;
    f4 mid = first(input(0), 0);
    for (int64_t i = 1; i < n; ++i) {
        const f4 next = first(input(i), i);
        store(audio + 4 * (i - 1), second(mid, i - 1));
        mid = next;
    }
    store(audio + 4 * (n - 1), second(mid, n - 1));
}

// A gain that holds for the block: a constant of the filter's loop, and so is
// everything the stages work out from the gain alone (their divisors).
struct HeldGain {
    f4 g;
    f4 at(int64_t) const { return g; }
};
// The filter's per-sample gains, from the cutoff controls in `controls`:
// one vector when `holds`, else a row. A control that holds still for the
// block is converted once beforehand (as cutoffToGain does); a moving one is
// converted sample by sample inside the filter's loop, where the conversion
// runs beside the recursions' chains instead of in a pass of its own.
// body(gains, gain) gets the gains(i) of runStages and gain.at(i), which
// reads them.
template <class Body>
void withGains(float* controls, bool holds, int64_t n, float sampleRate, float offset, Body body) {
    const CutoffGainLaw law(sampleRate, offset);
    if (holds || (n > 0 && repeatsFirst(controls, 4 * n))) {
        body([](int64_t) {}, HeldGain{law(load(controls))});
        return;
    }
    body([controls, law](int64_t i) { store(controls + 4 * i, law(load(controls + 4 * i))); }, Row{controls, 4});
}

// The three shape weights of sample i, broadcast to every lane (w(i) gives
// high, mid, low). Weights that hold still for the block, as they do unless
// "Shape" moves, are broadcast once instead of at every sample.
struct ShapeWeights {
    f4 high, mid, low;
};
struct MovingWeights {
    const float *high, *mid, *low;
    ShapeWeights operator()(int64_t i) const { return {set1(high[i]), set1(mid[i]), set1(low[i])}; }
};
struct HeldWeights {
    ShapeWeights w;
    ShapeWeights operator()(int64_t) const { return w; }
};
template <class Body>
void withWeights(const float* high, const float* mid, const float* low, int64_t n, Body body) {
    if (n > 0 && repeatsFirstBits(high, n) && repeatsFirstBits(mid, n) && repeatsFirstBits(low, n)) {
        body(HeldWeights{{set1(high[0]), set1(mid[0]), set1(low[0])}});
        return;
    }
    body(MovingWeights{high, mid, low});
}

// Per lane: all of a state's values below kRestLevel in magnitude put it to rest.
inline f4 restMask(f4 a, f4 b, f4 c, f4 d) {
    const f4 level = set1(kRestLevel);
    return _mm_and_ps(_mm_and_ps(cmplt(abs(a), level), cmplt(abs(b), level)),
                      _mm_and_ps(cmplt(abs(c), level), cmplt(abs(d), level)));
}
inline f4 unlessRested(f4 rest, f4 x) { return _mm_andnot_ps(rest, x); }

} // namespace

VoiceLanes::VoiceLanes(const VoiceResources& r) : signals(r.signals) {}

bool VoiceLanes::canRender(Voice* const voices[], int count, int64_t frames) {
    if (count < 1 || count > kLanes || frames > kMaxFrames || frames % 4 != 0) return false;
    for (int k = 1; k < count; ++k) {
        if (voices[k]->filter.poles != voices[0]->filter.poles ||
            voices[k]->filterSvf2.poles != voices[0]->filterSvf2.poles)
            return false;
    }
    return true;
}

void VoiceLanes::process(Voice* const voices[], int count, Buffer& out, Context context) {
    const int64_t n = out.frames();
    const float sr = static_cast<float>(context.sampleRate);
    const BufferBase::Info kind = out.info();

    // Each voice's control half, in voice order (the LFOs' and the noise's
    // shared generators are drawn from in that order), with the envelopes of
    // all voices run together between its two steps.
    bool rendered[kLanes] = {};
    float saw[2][kLanes] = {}, square[2][kLanes] = {}, sub[2][kLanes] = {};
    const auto withControls = [&](int k, auto body) {
        float (*row)[kMaxFrames] = planar[k];
        Buffer b[kSignals] = {Buffer(kind, row[0]),  Buffer(kind, row[1]),  Buffer(kind, row[2]),  Buffer(kind, row[3]),
                              Buffer(kind, row[4]),  Buffer(kind, row[5]),  Buffer(kind, row[6]),  Buffer(kind, row[7]),
                              Buffer(kind, row[8]),  Buffer(kind, row[9]),  Buffer(kind, row[10]), Buffer(kind, row[11]),
                              Buffer(kind, row[12]), Buffer(kind, row[13]), Buffer(kind, row[14]), Buffer(kind, row[15])};
        VoiceControls c{b[kPitch],   b[kLfo1],    b[kLfo2],        b[kEg1],     b[kEg2],     b[kEg3],
                        b[kMaster1], b[kAudible1], b[kPulseWidth1], b[kMaster2], b[kAudible2], b[kPulseWidth2],
                        b[kWhite],   b[kCutoff],   b[kKeyGain],     b[kVcaSource], {}, {}, {}};
        body(c);
    };
    for (int k = 0; k < count; ++k) {
        if (!voices[k]->rendersBlock()) continue;
        rendered[k] = true;
        withControls(k, [&](VoiceControls& c) { voices[k]->renderSources(c, context, true); });
    }
    {
        Lfo* lfos[2 * kLanes];
        float* outs[2 * kLanes];
        int m = 0;
        for (int k = 0; k < count; ++k) {
            if (!rendered[k]) continue;
            lfos[m] = &voices[k]->lfo1;
            outs[m++] = planar[k][kLfo1];
            lfos[m] = &voices[k]->lfo2;
            outs[m++] = planar[k][kLfo2];
        }
        Lfo::processLanes(lfos, outs, m, n, context);
    }
    for (EG Voice::*eg : {&Voice::eg1, &Voice::eg2, &Voice::eg3}) {
        EG* envelopes[kLanes] = {};
        float* buffers[kLanes] = {};
        const int row = eg == &Voice::eg1 ? kEg1 : eg == &Voice::eg2 ? kEg2 : kEg3;
        for (int k = 0; k < kLanes; ++k) {
            envelopes[k] = rendered[k] ? &(voices[k]->*eg) : nullptr;
            buffers[k] = planar[k][row];
        }
        EG::processLanes(envelopes, buffers, static_cast<int>(n), context.sampleRate);
    }
    for (int k = 0; k < count; ++k) {
        if (!rendered[k]) continue;
        withControls(k, [&](VoiceControls& c) {
            voices[k]->renderControls(c, context);
            for (int o = 0; o < 2; ++o) {
                saw[o][k] = c.saw[o];
                square[o][k] = c.square[o];
                sub[o][k] = c.sub[o];
            }
        });
    }
    bool any = false;
    for (bool r : rendered) any = any || r;
    if (!any) {
        out.fill(0.0f);
        return;
    }

    // Interleave: four samples of four voices at a time, a 4 x 4 transpose.
    // Voices that do not render read as zeros. A signal that holds still for
    // the block in every voice, bit for bit (a held pitch, a fixed pulse
    // width, an envelope in sustain), is one vector of the voices' values:
    // its row is that vector alone, read at every sample, which spares the
    // block the transpose and the memory traffic of a whole row. The
    // modulation source is smoothed in place and always gets its full row.
    alignas(16) float held[kLaneSignals][kLanes] = {};
    Row row[kLaneSignals];
    for (int s = 0; s < kLaneSignals; ++s) {
        bool holds = s != kVcaSource;
        for (int k = 0; k < kLanes && holds; ++k) {
            if (!rendered[k]) continue;
            holds = repeatsFirstBits(planar[k][s], n);
            held[s][k] = planar[k][s][0];
        }
        if (holds) {
            row[s] = {held[s], 0};
            continue;
        }
        row[s] = {lanes[s], 4};
        for (int64_t i = 0; i < n; i += 4) {
            f4 r0 = rendered[0] ? load(planar[0][s] + i) : zero();
            f4 r1 = rendered[1] ? load(planar[1][s] + i) : zero();
            f4 r2 = rendered[2] ? load(planar[2][s] + i) : zero();
            f4 r3 = rendered[3] ? load(planar[3][s] + i) : zero();
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            float* dst = lanes[s] + 4 * i;
            store(dst, r0);
            store(dst + 4, r1);
            store(dst + 8, r2);
            store(dst + 12, r3);
        }
    }

    // Both oscillators, each over its master increments, then the mixer over
    // oscillator 1.
    BlepVCO* osc1[kLanes];
    BlepVCO* osc2[kLanes];
    for (int k = 0; k < kLanes; ++k) {
        osc1[k] = rendered[k] ? &voices[k]->vco1 : &idle[k];
        osc2[k] = rendered[k] ? &voices[k]->vco2 : &idle[k];
    }
    const int frames = static_cast<int>(n);
    // The outputs go over the master rows, read before they are written (or
    // held apart from them).
    BlepVCO::processLanes(osc1, lanes[kMaster1], row[kMaster1], row[kAudible1], row[kPulseWidth1], saw[0],
                          square[0], sub[0], frames);
    BlepVCO::processLanes(osc2, lanes[kMaster2], row[kMaster2], row[kAudible2], row[kPulseWidth2], saw[1],
                          square[1], sub[1], frames);
    float* audio = lanes[kMaster1];
    {
        const float *g1 = signals.vco1Gain.data(), *g2 = signals.vco2Gain.data(), *gr = signals.ringGain.data(),
                    *gn = signals.noiseGain.data();
        const float* osc2Out = lanes[kMaster2];
        const Row white = row[kWhite];
        for (int64_t i = 0; i < n; ++i) {
            float* io = audio + 4 * i;
            store(io, mixVoice(load(io), load(osc2Out + 4 * i), white.at(i), set1(g1[i]), set1(g2[i]),
                               set1(gr[i]), set1(gn[i])));
        }
    }
    const bool cutoffHolds = row[kCutoff].step == 0;
    float* const cutoff = cutoffHolds ? held[kCutoff] : lanes[kCutoff];
    float* vcaMod = lanes[kVcaSource];  // the source, smoothed in place
    const float* hw = signals.shapeHighWeight.data();
    const float* mw = signals.shapeMidWeight.data();
    const float* lw = signals.shapeLowWeight.data();

    Companions side{perVoice(voices, count, [](Voice& v) { return v.dcBlocker.lastInput; }),
                    perVoice(voices, count, [](Voice& v) { return v.dcBlocker.lastOutput; }),
                    perVoice(voices, count, [](Voice& v) { return v.dcBlocker.pole; }),
                    perVoice(voices, count, [](Voice& v) { return v.vcaModFilter.state; }),
                    perVoice(voices, count, [](Voice& v) { return v.vcaModFilter.smoothingCoef; })};

    const int type = voices[0]->filterType();
    if (type == 0) {
        const bool both = voices[0]->filter.poles == 4;
        const f4 k0 = perVoice(voices, count, [](Voice& v) { return v.filter.k0; });
        const f4 k1 = perVoice(voices, count, [](Voice& v) { return v.filter.k1; });
        const f4 k0p = add(k0, set1(1.0f)), k1p = add(k1, set1(1.0f));
        const f4 inputB = perVoice(voices, count, [](Voice& v) { return v.filter.inputGain2; });
        const auto stage1 = [](Voice& v) -> VCF::Stage& { return v.filter.stage1; };
        const auto stage2 = [](Voice& v) -> VCF::Stage& { return v.filter.stage2; };
        SvfI a = stageFromVoices(voices, count, stage1), b = stageFromVoices(voices, count, stage2);
        withGains(cutoff, cutoffHolds, n, sr, 0.0f, [&](auto gains, auto gain) {
            withWeights(hw, mw, lw, n, [&](auto weights) {
                runStages(
                    audio, vcaMod, n, both, side, gains,
                    [&](f4 x, int64_t i) {
                        svfIStep(a, x, gain.at(i), k0p, k0, set1(1.0f));
                        const ShapeWeights w = weights(i);
                        return blend(a.high, a.band, a.low, w.high, w.mid, w.low);
                    },
                    [&](f4 x, int64_t i) {
                        svfIStep(b, x, gain.at(i), k1p, k1, inputB);
                        const ShapeWeights w = weights(i);
                        return blend(b.high, b.band, b.low, w.high, w.mid, w.low);
                    });
            });
        });
        if (both) stageToVoices(voices, rendered, a, stage1);
        stageToVoices(voices, rendered, b, stage2);
    } else if (type == 1) {
        const bool both = voices[0]->filterSvf2.poles == 4;
        const auto stage = [&](float share) {
            alignas(16) float twoR[kLanes] = {}, input[kLanes] = {};
            alignas(16) double rMinusOne[kLanes] = {};
            for (int k = 0; k < count; ++k) {
                const float t = voices[k]->filterSvf2.resonance * share;
                const float damping = 1.0f - t;
                twoR[k] = 2.0f * damping;
                rMinusOne[k] = static_cast<double>(damping) - 1.0;
                input[k] = 1.0f - 0.65f * t;
            }
            return SvfIIStage{load(twoR), {_mm_load_pd(rMinusOne), _mm_load_pd(rMinusOne + 2)}, load(input)};
        };
        // Stage 1 at a third of the resonance; 1.0f leaves stage 2's as it is.
        const SvfIIStage ca = stage(0.33333f), cb = stage(1.0f);
        const auto stage1 = [](Voice& v) -> VCF_SVF2::SVF& { return v.filterSvf2.stage1; };
        const auto stage2 = [](Voice& v) -> VCF_SVF2::SVF& { return v.filterSvf2.stage2; };
        SvfII a = stageFromVoices(voices, count, stage1), b = stageFromVoices(voices, count, stage2);
        const f4 sigma = set1(VCF_SVF2::kScale);
        withGains(cutoff, cutoffHolds, n, sr, 0.0f, [&](auto gains, auto gain) {
            withWeights(hw, mw, lw, n, [&](auto weights) {
                runStages(
                    audio, vcaMod, n, both, side, gains,
                    [&](f4 x, int64_t i) {
                        f4 band;
                        svfIIStep(a, mul(mul(x, sigma), ca.input), gain.at(i), ca, band);
                        const ShapeWeights w = weights(i);
                        return blendII(a, band, w.high, w.mid, w.low);
                    },
                    [&](f4 x, int64_t i) {
                        f4 band;
                        svfIIStep(b, mul(mul(x, sigma), cb.input), gain.at(i), cb, band);
                        const ShapeWeights w = weights(i);
                        return blendII(b, band, w.high, w.mid, w.low);
                    });
            });
        });
        if (both) stageToVoices(voices, rendered, a, stage1);
        stageToVoices(voices, rendered, b, stage2);
    } else {
        const f4 k = perVoice(voices, count, [](Voice& v) { return 5.0f * v.filter.resonance; });
        // Lanes without a voice get a drive of 1, so that nothing divides by 0.
        const f4 q = perVoice(voices, count, [](Voice& v) { return v.filter.ladder.drive; });
        const f4 drive = select(cmpgt(q, zero()), q, set1(1.0f));
        Ladder z{perVoice(voices, count, [](Voice& v) { return v.filter.ladder.s0; }),
                 perVoice(voices, count, [](Voice& v) { return v.filter.ladder.s1; }),
                 perVoice(voices, count, [](Voice& v) { return v.filter.ladder.s2; }),
                 perVoice(voices, count, [](Voice& v) { return v.filter.ladder.s3; })};
        const auto none = [](f4 x, int64_t) { return x; };
        withGains(cutoff, cutoffHolds, n, sr, 0.1f, [&](auto gains, auto gain) {
            runStages(audio, vcaMod, n, false, side, gains, none,
                      [&](f4 x, int64_t i) { return ladderStep(z, x, gain.at(i), k, drive); });
        });
        const f4 rest = restMask(z.a, z.b, z.c, z.d);
        toVoices(voices, rendered, unlessRested(rest, z.a), [](Voice& v, float x) { v.filter.ladder.s0 = x; });
        toVoices(voices, rendered, unlessRested(rest, z.b), [](Voice& v, float x) { v.filter.ladder.s1 = x; });
        toVoices(voices, rendered, unlessRested(rest, z.c), [](Voice& v, float x) { v.filter.ladder.s2 = x; });
        toVoices(voices, rendered, unlessRested(rest, z.d), [](Voice& v, float x) { v.filter.ladder.s3 = x; });
    }
    toVoices(voices, rendered, side.x1, [](Voice& v, float x) { v.dcBlocker.lastInput = x; });
    toVoices(voices, rendered, side.y, [](Voice& v, float x) { v.dcBlocker.lastOutput = x; });
    toVoices(voices, rendered, side.s, [](Voice& v, float x) { v.vcaModFilter.state = x; });

    // Amplifier, then the sum of the voices in index order; a voice that did
    // not render adds exactly +0.
    const f4 renderedMask = _mm_castsi128_ps(
        _mm_setr_epi32(rendered[0] ? -1 : 0, rendered[1] ? -1 : 0, rendered[2] ? -1 : 0, rendered[3] ? -1 : 0));
    const float* amount = signals.vcaModAmount.data();
    const Row eg3 = row[kEg3];
    const Row keyGain = row[kKeyGain];
    float* dst = out.data();
    for (int64_t i = 0; i < n; i += 4) {
        f4 v[4];
        for (int j = 0; j < 4; ++j) {
            const int64_t at = 4 * (i + j);
            const f4 x = amplify(load(audio + at), eg3.at(i + j), keyGain.at(i + j), load(vcaMod + at),
                                 set1(amount[i + j]));
            v[j] = _mm_and_ps(x, renderedMask);
        }
        _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
        store(dst + i, add(add(add(v[0], v[1]), v[2]), v[3]));
    }
}

} // namespace Steinberg::Vst::AmbrelSynth
