#include "voice/Lfo.h"

#include "engine/Simd.h"
#include "params/ParamLaws.h"

#include <algorithm>
#include <cmath>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
// A catch-up lasts a tenth of a second.
constexpr double kCatchUpSeconds = 0.1;

// Fractional part of a musical phase as a float in [0, 1), also for positions
// before the song's start and for values that would round up to 1.
float unitFraction(double x) {
    double f = std::fmod(x, 1.0);
    if (f < 0.0) f += 1.0;
    const float r = static_cast<float>(f);
    return r < 1.0f ? r : 0.0f;
}

// A uniform integer 0 .. 2^31 - 1 scaled to [0, 1). The largest integers
// would round to 1.0f in single precision; they stay just below it.
float toHeldValue(int32_t u) {
    return std::min(static_cast<float>(u) * 0x1p-31f, 0x1.fffffep-1f);
}
} // namespace

void Lfo::updateRate(const Context& context) {
    const double sr = context.sampleRate;
    if (!tempoSync) {
        // 0.125 + 23.875 x rate^2 cycles per second.
        const double base = 0.25 / (sr * 0.5);
        const double r = static_cast<double>(rate);
        increment = static_cast<float>(0.25 * base + r * r * (48.0 * base - 0.25 * base));
        syncCyclesPerQuarter = 0.0;
        catchUpSamples = 0;
        return;
    }
    if (catchUpSamples > 0) return;  // changes wait until the glide has landed

    const double q = law::kLfoSyncedCyclesPerQuarter[law::lfoSyncIndex(rate)];
    const double previous = syncCyclesPerQuarter;
    syncCyclesPerQuarter = q;
    if (previous != 0.0 && previous != q) {
        // The note length changed while synced: glide onto the phase the host
        // position gives at the end of the catch-up.
        const int n = static_cast<int>(sr * kCatchUpSeconds);
        syncIncrement = static_cast<float>(context.ppqPerSample * q);
        syncTargetPhase = syncIncrement * static_cast<float>(n) + unitFraction(context.ppqPosition * q);
        if (phase > syncTargetPhase) syncTargetPhase += 1.0f;
        if (n > 0) {
            increment = (syncTargetPhase - phase) / static_cast<float>(n);
            catchUpSamples = n;
        } else {
            increment = syncIncrement;
            phase = std::fmod(syncTargetPhase, 1.0f);
        }
    } else {
        phase = unitFraction(context.ppqPosition * q);
        increment = static_cast<float>(context.ppqPerSample * q);
    }
}

void Lfo::advance(float* out, int64_t n) {
    float p = phase;
    const float step = increment;
    for (int64_t i = 0; i < n; ++i) {
        out[i] = p;
        p += step;
        if (p >= 1.0f) p -= 1.0f;
    }
    phase = p;
}

void Lfo::shape(float* out, int64_t n) {
    using namespace simd;
    const f4 one = set1(1.0f);
    const f4 half = set1(0.5f);
    switch (waveform) {
    case kTri: {
        const f4 two = set1(2.0f);
        for (int64_t i = 0; i < n; i += 4) store(out + i, sub(one, abs(sub(mul(two, load(out + i)), one))));
        break;
    }
    case kSawUp:
        break;
    case kSawDown:
        for (int64_t i = 0; i < n; i += 4) store(out + i, sub(one, load(out + i)));
        break;
    case kSquare:
        for (int64_t i = 0; i < n; i += 4) store(out + i, andBits(cmplt(load(out + i), half), one));
        break;
    case kSampleHold:
        for (int64_t i = 0; i < n; ++i) {
            const float p = out[i];
            if (p < lastPhase - 0.5f && random != nullptr) heldValue = toHeldValue(random->next());
            out[i] = heldValue;
            lastPhase = p;
        }
        break;
    case kSine: {
        // cos(pi z) by its even series on z in [-0.5, 0.5): the first half of
        // the cycle is cos(pi (2p - 0.5)), the second half its negation.
        const f4 c1 = set1(-0.02580689f);
        const f4 c2 = set1(0.23533063f);
        const f4 c3 = set1(-1.3352628f);
        const f4 c4 = set1(4.058712f);
        const f4 c5 = set1(-4.934802f);
        const f4 lowerCentre = set1(0.5f);
        const f4 upperCentre = set1(1.5f);
        for (int64_t i = 0; i < n; i += 4) {
            const f4 p = load(out + i);
            const f4 x = add(p, p);
            const f4 upper = cmpge(x, one);
            const f4 z = sub(x, select(upper, upperCentre, lowerCentre));
            const f4 z2 = mul(z, z);
            f4 poly = add(mul(c1, z2), c2);
            poly = add(mul(poly, z2), c3);
            poly = add(mul(poly, z2), c4);
            poly = add(mul(poly, z2), c5);
            poly = add(mul(poly, z2), one);
            const f4 signedPoly = select(upper, sub(zero(), poly), poly);
            store(out + i, add(mul(half, signedPoly), half));
        }
        break;
    }
    default:
        break;  // unknown shapes output the phase
    }
}

void Lfo::process(Buffer& out, Context context) {
    updateRate(context);
    render(out.data(), out.frames());
}

void Lfo::processPair(Lfo& a, Buffer& outA, Lfo& b, Buffer& outB, Context context) {
    // Neither updateRate draws a random number or looks at the other LFO, so
    // both can come first.
    a.updateRate(context);
    b.updateRate(context);
    const int64_t n = outA.frames();
    if (a.catchUpSamples > 0 || b.catchUpSamples > 0 || outB.frames() != n) {
        a.render(outA.data(), n);
        b.render(outB.data(), outB.frames());
        return;
    }
    // advance() for both.
    float* const x = outA.data();
    float* const y = outB.data();
    float p = a.phase, q = b.phase;
    const float stepA = a.increment, stepB = b.increment;
    for (int64_t i = 0; i < n; ++i) {
        x[i] = p;
        p += stepA;
        if (p >= 1.0f) p -= 1.0f;
        y[i] = q;
        q += stepB;
        if (q >= 1.0f) q -= 1.0f;
    }
    a.phase = p;
    b.phase = q;
    // In this order: sample and hold draws from the shared source.
    a.shape(x, n);
    b.shape(y, n);
}

void Lfo::processLanes(Lfo* const lfos[], float* const outs[], int count, int64_t n, Context context) {
    using namespace simd;
    bool catchingUp = false;
    for (int k = 0; k < count; ++k) {
        lfos[k]->updateRate(context);
        catchingUp = catchingUp || lfos[k]->catchUpSamples > 0;
    }
    if (catchingUp || n % 4 != 0) {
        for (int k = 0; k < count; ++k) lfos[k]->render(outs[k], n);
        return;
    }
    const int grouped = count - count % 4;
    const f4 one = set1(1.0f);
    for (int g = 0; g < grouped; g += 4) {
        Lfo* const* l = lfos + g;
        float* const* o = outs + g;
        f4 p = _mm_setr_ps(l[0]->phase, l[1]->phase, l[2]->phase, l[3]->phase);
        const f4 step = _mm_setr_ps(l[0]->increment, l[1]->increment, l[2]->increment, l[3]->increment);
        // advance(), four LFOs at a time. A wrap is rare, so it is a branch
        // and the phases' chain holds only the addition.
        const auto next = [&] {
            const f4 x = p;
            p = add(p, step);
            const f4 wrapped = cmpge(p, one);
            if (_mm_movemask_ps(wrapped) != 0) p = select(wrapped, sub(p, one), p);
            return x;
        };
        for (int64_t i = 0; i < n; i += 4) {
            f4 x0 = next(), x1 = next(), x2 = next(), x3 = next();
            _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
            store(o[0] + i, x0);
            store(o[1] + i, x1);
            store(o[2] + i, x2);
            store(o[3] + i, x3);
        }
        alignas(16) float phases[4];
        store(phases, p);
        for (int k = 0; k < 4; ++k) l[k]->phase = phases[k];
    }
    for (int k = grouped; k < count; ++k) lfos[k]->advance(outs[k], n);
    for (int k = 0; k < count; ++k) lfos[k]->shape(outs[k], n);
}

void Lfo::render(float* data, int64_t n) {
    int64_t done = 0;
    if (catchUpSamples > 0) {
        done = std::min<int64_t>(n, catchUpSamples);
        advance(data, done);
        catchUpSamples -= static_cast<int>(done);
        if (catchUpSamples == 0) {
            increment = syncIncrement;
            phase = std::fmod(syncTargetPhase, 1.0f);
        }
    }
    advance(data + done, n - done);
    shape(data, n);
}

} // namespace Steinberg::Vst::AmbrelSynth
