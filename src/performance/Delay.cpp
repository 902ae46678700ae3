#include "performance/Delay.h"

#include "engine/Silence.h"
#include "params/ParamLaws.h"

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace Steinberg::Vst::AmbrelSynth {

namespace {
constexpr double kDampingHz = 2500.0;
// Segments of 0.2 s, tap steps of at most 0.1 s.
constexpr double kSegmentsPerSecond = 5.0;
constexpr double kStepsPerSecond = 10.0;

// trunc(v) limited to lo .. hi; NaN gives lo. Converting a float beyond the
// int range is undefined, so the limits are applied first.
int truncLimited(double v, int lo, int hi) {
    if (!(v >= static_cast<double>(lo))) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<int>(v);
}

// Below 5 kHz (and for rates that are no rates at all) 2500 Hz lies above the
// Nyquist frequency; the damping then sits at the Nyquist frequency.
float dampingCutoff(double sampleRate) {
    const double f = kDampingHz / sampleRate;
    return f > 0.0 && f < 0.5 ? static_cast<float>(f) : 0.5f;
}

} // namespace

float Delay::limitAboveFullScale(float x) {
    if (std::isnan(x)) return x;
    constexpr float knee = kLineCeiling - kFullScale;
    const float y = kLineCeiling - knee * knee / (knee + (std::fabs(x) - kFullScale));
    return x < 0.0f ? -y : y;
}

Delay::Delay(int length) : lineLength(std::max(length, 1)), quietWrites(lineLength) {
    for (auto& line : lines) line.reset(new float[static_cast<size_t>(lineLength)]());
}

Delay::~Delay() = default;

void Delay::updateTargets(double sampleRate, double tempo) {
    const float times[2] = {timeL, timeR};
    const int longest = lineLength - 1;
    for (int c = 0; c < 2; ++c) {
        if (!tempoSync) {
            targets[c] = truncLimited(law::delaySeconds(times[c]) * sampleRate + 0.5, 0, longest);
            continue;
        }
        // The note length in samples is rarely whole; the fraction left over
        // is carried into the next block, so that the targets average out to
        // the exact length.
        const law::NoteValue& v = law::kDelayNoteValues[law::delayNoteIndex(times[c])];
        const float seconds = static_cast<float>(v.numerator * 60) /
                              (static_cast<float>(v.denominator) * static_cast<float>(tempo));
        const float exact = static_cast<float>(static_cast<double>(seconds) * sampleRate) + syncRemainders[c];
        if (exact >= 0.0f && exact < static_cast<float>(lineLength)) {
            targets[c] = std::min(static_cast<int>(exact), longest);
            syncRemainders[c] = exact - static_cast<float>(targets[c]);
        } else {
            // Longer than the line (a tiny tempo, a huge rate, a tempo of 0),
            // negative or not a number: held at an end of the line, nothing
            // carried.
            targets[c] = exact >= 0.0f ? longest : 0;
            syncRemainders[c] = 0.0f;
        }
    }
}

void Delay::startSegment() {
    for (int c = 0; c < 2; ++c) {
        previousTaps[c] = currentTaps[c];
        const int distance = targets[c] - currentTaps[c];
        if (std::abs(distance) <= largestStep) {
            currentTaps[c] = targets[c];
        } else {
            currentTaps[c] += distance > 0 ? largestStep : -largestStep;
        }
    }
    segmentCounter = 0;
}

void Delay::process(float** channels, const float* feedback, const float* mix, int frames, Context context,
                    DelayHints known) {
    const double fs = context.sampleRate;
    updateTargets(fs, context.tempo);
    const float cutoff = dampingCutoff(fs);
    damping[0].setFc(cutoff);
    damping[1].setFc(cutoff);
    // At least one sample per segment and per step, so that the taps still
    // move at absurdly low rates.
    segmentLength = truncLimited(fs / kSegmentsPerSecond, 1, INT_MAX);
    largestStep = truncLimited(fs / kStepsPerSecond, 1, lineLength);

    if (skipsSilence && silentBlock(channels[0], channels[1], feedback, mix, frames, known)) {
        render<kNormal, true>(channels[0], channels[1], feedback, mix, frames);
        ++skipped;
        return;
    }
    switch (mode) {
    case kCross: render<kCross, false>(channels[0], channels[1], feedback, mix, frames); break;
    case kPingPong: render<kPingPong, false>(channels[0], channels[1], feedback, mix, frames); break;
    default: render<kNormal, false>(channels[0], channels[1], feedback, mix, frames); break;
    }
}

bool Delay::silentBlock(const float* left, const float* right, const float* feedback, const float* mix, int frames,
                        DelayHints known) const {
    // With the lines, the damping and the input at +0 every product in a
    // sample is +-0 and every sum +0, provided that the factors are finite;
    // and the feedback is not negative, or "Ping-Pong" writes f x +0 = -0
    // into its right line.
    if (quietWrites < lineLength) return false;
    if (std::bit_cast<uint32_t>(damping[0].state) != 0 || std::bit_cast<uint32_t>(damping[1].state) != 0) return false;
    if (!std::isfinite(damping[0].smoothingCoef) || !std::isfinite(damping[1].smoothingCoef)) return false;
    // Input +0 first (what ends the look while anything sounds), then the
    // controls: feedback finite and not negative (its bits below those of
    // +infinity, compared as unsigned by flipping the sign bits), mix finite.
    if (!known.silentInput && (!silence::allPositiveZero(left, frames) || !silence::allPositiveZero(right, frames)))
        return false;
    if (known.constantControls && frames > 0) frames = 1;
    const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i feedbackLimit = _mm_set1_epi32(static_cast<int>(0x7f800000u ^ 0x80000000u) - 1);
    const __m128i mixLimit = _mm_set1_epi32(0x7f800000 - 1);
    const __m128i magnitude = _mm_set1_epi32(0x7fffffff);
    __m128i refused = _mm_setzero_si128();
    int k = 0;
    for (; k + 4 <= frames; k += 4) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(feedback + k));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + k));
        refused = _mm_or_si128(refused, _mm_cmpgt_epi32(_mm_xor_si128(f, flip), feedbackLimit));
        refused = _mm_or_si128(refused, _mm_cmpgt_epi32(_mm_and_si128(m, magnitude), mixLimit));
    }
    uint32_t rest = 0;
    for (; k < frames; ++k) {
        rest |= static_cast<uint32_t>(std::bit_cast<uint32_t>(feedback[k]) >= 0x7f800000u);
        rest |= static_cast<uint32_t>((std::bit_cast<uint32_t>(mix[k]) & 0x7fffffffu) >= 0x7f800000u);
    }
    return rest == 0 && _mm_movemask_epi8(refused) == 0;
}

// kSilent: a block that silentBlock allows, in which only the positions move.
template <int M, bool kSilent>
void Delay::render(float* left, float* right, const float* feedback, const float* mix, int frames) {
    float* const lineL = lines[0].get();
    float* const lineR = lines[1].get();
    const int length = lineLength;
    const float n = static_cast<float>(segmentLength);
    const float cL = damping[0].smoothingCoef;
    const float cR = damping[1].smoothingCoef;
    float yL = damping[0].state;
    float yR = damping[1].state;
    int w = writeIndex;

    // The samples come in runs inside which no index wraps: a run ends at a
    // segment start, at the end of the lines or where one of the four read
    // positions would wrap.
    const auto readPosition = [length](int index, int tap) {
        const int r = index - tap;
        return r < 0 ? r + length : r;
    };
    uint32_t written = 0;  // the bits of everything written, or-ed
    int k = 0;
    while (k < frames) {
        if (w >= length) w = 0;
        // >= rather than ==: a lower rate than in the last block shortens the
        // segment below the count already reached.
        if (segmentCounter >= segmentLength) startSegment();
        int pL = readPosition(w, previousTaps[0]);
        int qL = readPosition(w, currentTaps[0]);
        int pR = readPosition(w, previousTaps[1]);
        int qR = readPosition(w, currentTaps[1]);
        int run = std::min({frames - k, segmentLength - segmentCounter, length - w});
        run = std::min({run, length - pL, length - qL, length - pR, length - qR});

        if constexpr (kSilent) {
            k += run;
            w += run;
            segmentCounter += run;
            continue;
        }
        int counter = segmentCounter;
        for (const int end = k + run; k < end; ++k) {
            // Cleared first, so that a tap of 0 reads silence.
            lineL[w] = 0.0f;
            lineR[w] = 0.0f;
            const float x = static_cast<float>(counter) / n;
            const float aL = lineL[pL], bL = lineL[qL];
            const float aR = lineR[pR], bR = lineR[qR];
            // The crossfade from the previous tap to the current one, then the
            // damping (the one-pole low-pass of the small filters).
            yL = flushRare(yL + ((aL + x * (bL - aL)) - yL) * cL);
            yR = flushRare(yR + ((aR + x * (bR - aR)) - yR) * cR);

            const float dL = left[k];
            const float dR = right[k];
            const float f = feedback[k];
            float toL, toR;
            if constexpr (M == kCross) {
                toL = limitFeedback(dL + f * yR);
                toR = limitFeedback(dR + f * yL);
            } else if constexpr (M == kPingPong) {
                // The input enters the left line only; the left echo feeds the
                // right line and the right echo the left one.
                toL = limitFeedback(0.5f * (dL + dR) + f * yR);
                toR = limitFeedback(f * yL);
            } else {
                toL = limitFeedback(dL + f * yL);
                toR = limitFeedback(dR + f * yR);
            }
            lineL[w] = toL;
            lineR[w] = toR;
            written |= std::bit_cast<uint32_t>(toL) | std::bit_cast<uint32_t>(toR);
            // At mix 0 the dry samples pass untouched: no sign of zero is
            // lost and nothing of the lines can leak in.
            const float m = mix[k];
            left[k] = m == 0.0f ? dL : dL + m * yL;
            right[k] = m == 0.0f ? dR : dR + m * yR;

            ++w;
            ++counter;
            ++pL;
            ++qL;
            ++pR;
            ++qR;
        }
        segmentCounter = counter;
    }
    writeIndex = w;
    if constexpr (kSilent) return;  // the damping stays at +0
    damping[0].state = yL;
    damping[1].state = yR;
    quietWrites = written == 0 ? std::min<int64_t>(quietWrites + frames, lineLength) : 0;
}

} // namespace Steinberg::Vst::AmbrelSynth
