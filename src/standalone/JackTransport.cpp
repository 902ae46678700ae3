/*
 * Turns a JACK transport snapshot into the tempo, meter and position in quarter notes that the
 * synthesizer takes, using bar, beat and tick when they are usable and the plain frame count
 * otherwise.
 */
#include "JackTransport.h"

namespace ambrel::standalone {

TransportInfo transportFrom(jack_transport_state_t state, const jack_position_t& position)
{
    TransportInfo info;
    info.frame = static_cast<std::int64_t>(position.frame);
    if (state != JackTransportRolling)
        return info;
    info.rolling = true;
    // The checks also keep the divisions by beat_type and ticks_per_beat below away from zero.
    const bool bbt = (position.valid & JackPositionBBT) != 0 && position.beats_per_minute > 0.0 &&
                     position.beat_type > 0.0f && position.beats_per_bar > 0.0f && position.ticks_per_beat > 0.0;
    if (!bbt) {
        // At 48000 Hz and 120 BPM, frame 96000 is 2 seconds, which makes 4 quarters.
        info.quarters = position.frame_rate > 0
                            ? static_cast<double>(position.frame) / position.frame_rate * info.tempo / 60.0
                            : 0.0;
        return info;
    }
    // Beats are of the time signature's note value; the position is in quarters.
    const double quartersPerBeat = 4.0 / static_cast<double>(position.beat_type);
    // Bars and beats count from 1. In 6/8, bar 3, beat 4, tick 0 gives 2 * 6 + 3 = 15 beats, or
    // 7.5 quarters.
    const double beats = static_cast<double>(position.bar - 1) * static_cast<double>(position.beats_per_bar) +
                         static_cast<double>(position.beat - 1) +
                         static_cast<double>(position.tick) / position.ticks_per_beat;
    info.quarters = beats * quartersPerBeat;
    // JACK's tempo counts beats per minute; the synthesizer's counts quarters.
    info.tempo = position.beats_per_minute * quartersPerBeat;
    info.timeSigNumerator = static_cast<std::int32_t>(position.beats_per_bar);
    info.timeSigDenominator = static_cast<std::int32_t>(position.beat_type);
    return info;
}

} // namespace ambrel::standalone
