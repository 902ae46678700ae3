#include "voice/EG.h"

#include <algorithm>
#include <cmath>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
// Below this the decay's remaining distance and the level snap to 0, so that a
// held or released envelope ends in an exact constant.
constexpr double kSnap = 1e-5;

// Length in samples of a normalised time t: a fourth-power law from the
// shortest time up to about 15 s.
double timeToSamples(double t, double shortest, double rate) {
    const double t2 = t * t;
    return rate * (15.0 * t2 * t2 + shortest);
}
} // namespace

void EG::updateNoteValues() {
    attackStep = peak / (timeScale * attackSamples);
    // Decay and release halve their remaining distance every half-life.
    decayCoef = std::exp2(-1.0 / (decaySamples * timeScale));
    releaseCoef = std::exp2(-1.0 / (releaseSamples * timeScale));
}

void EG::update() {
    attackSamples = timeToSamples(attack, 0.0001, sampleRate);
    decaySamples = timeToSamples(decay, 0.0005, sampleRate);
    releaseSamples = timeToSamples(release, 0.0005, sampleRate);
    updateNoteValues();
}

void EG::process(float* buffer, int count, double rate) {
    if (dirty || rate != sampleRate) {
        sampleRate = rate;
        update();
        dirty = false;
    }
    if (eventOffset < 0) {
        processPart(buffer, count);
        return;
    }
    const int before = std::min(eventOffset, count);
    processPart(buffer, before);
    state = nextState;
    if (state == kAttack) {
        peak = nextPeak;
        timeScale = nextTimeScale;
        updateNoteValues();
    }
    eventOffset = -1;
    processPart(buffer + before, count - before);
}

void EG::render(Buffer& out, double rate) {
    sustainSmoother.process(out, static_cast<float>(rate));
    process(out.data(), static_cast<int>(out.frames()), rate);
}

void EG::processPart(float* buffer, int count) {
    int i = 0;
    if (state == kAttack) {
        // min() also brings a level above a lowered peak down in one sample.
        for (; i < count && level != peak; ++i) {
            level = std::min(peak, level + attackStep);
            buffer[i] = static_cast<float>(level);
        }
        if (level >= peak) {
            state = kDecay;
            decayFactor = 1.0;
        }
    }
    if (state == kDecay) {
        if (i < count) {
            double out = level;
            for (; i < count; ++i) {
                const double s = static_cast<double>(buffer[i]);
                decayFactor *= decayCoef;
                out = ((1.0 - s) * decayFactor + s) * peak;
                buffer[i] = static_cast<float>(out);
            }
            level = out < kSnap ? 0.0 : out;
        }
        if (decayFactor < kSnap) decayFactor = 0.0;
    } else if (state == kRelease) {
        for (; i < count; ++i) {
            level *= releaseCoef;
            buffer[i] = static_cast<float>(level);
        }
        if (level < kSnap) level = 0.0;
    }
    if (invert) {
        for (int k = 0; k < count; ++k) buffer[k] = 1.0f - buffer[k];
    }
}

} // namespace Steinberg::Vst::AmbrelSynth
