#pragma once

// The host's transport as the component's process context: LV2 hosts send a
// time:Position object when the transport changes (and many on every cycle);
// between two of them the position runs on at the tempo while rolling.
// Beats are counted in the meter's beat unit; the context counts quarter
// notes, so a position in 6/8 at 120 beats per minute is a quarter-note tempo
// of 60.

#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <cmath>
#include <optional>

namespace ambrel::lv2 {

struct PositionUpdate {
    std::optional<double> bar{}, barBeat{}, beatsPerBar{}, beatUnit{}, beatsPerMinute{}, speed{};
};

class Transport {
public:
    void update(const PositionUpdate& u) {
        auto finite = [](const std::optional<double>& v) { return v && std::isfinite(*v); };
        if (finite(u.beatsPerBar) && *u.beatsPerBar > 0.0) beatsPerBar = *u.beatsPerBar;
        if (finite(u.beatUnit) && *u.beatUnit > 0.0) beatUnit = *u.beatUnit;
        if (finite(u.beatsPerMinute) && *u.beatsPerMinute > 0.0) beatsPerMinute = *u.beatsPerMinute;
        if (finite(u.speed)) speed = *u.speed;
        if (finite(u.bar) || finite(u.barBeat)) {
            const double bar = finite(u.bar) ? *u.bar : 0.0;
            const double beat = finite(u.barBeat) ? *u.barBeat : 0.0;
            quarters = (bar * beatsPerBar + beat) * 4.0 / beatUnit;
            known = true;
        }
    }

    bool rolling() const { return known && speed > 0.0; }
    // Quarter notes per minute as the music moves on: the meter's tempo, and
    // while rolling also the transport's speed.
    double quarterTempo() const { return beatsPerMinute * 4.0 / beatUnit * (rolling() ? speed : 1.0); }
    double quarterPosition() const { return quarters; }

    Steinberg::Vst::ProcessContext context(double sampleRate) const {
        Steinberg::Vst::ProcessContext c{};
        c.sampleRate = sampleRate;
        c.tempo = quarterTempo();
        c.state = Steinberg::Vst::ProcessContext::kTempoValid;
        c.timeSigNumerator = static_cast<Steinberg::int32>(beatsPerBar);
        c.timeSigDenominator = static_cast<Steinberg::int32>(beatUnit);
        c.state |= Steinberg::Vst::ProcessContext::kTimeSigValid;
        if (rolling()) {
            c.state |= Steinberg::Vst::ProcessContext::kPlaying | Steinberg::Vst::ProcessContext::kProjectTimeMusicValid;
            c.projectTimeMusic = quarters;
        }
        return c;
    }

    void advance(int frames, double sampleRate) {
        if (rolling()) quarters += frames * quarterTempo() / (60.0 * sampleRate);
    }

private:
    double beatsPerBar = 4.0;
    double beatUnit = 4.0;
    double beatsPerMinute = 120.0;
    double speed = 0.0;
    double quarters = 0.0;
    bool known = false;
};

} // namespace ambrel::lv2
