#pragma once

#include "SynthHost.h"

#include <jack/transport.h>

namespace ambrel::standalone {

// The synthesizer's view of JACK's transport: while it rolls, its tempo and
// musical position when a timebase master gives bar, beat and tick (else
// 120 BPM, counted from the transport frame); while it stands, 120 BPM and
// not playing (the synthesizer's own position then runs on).
TransportInfo transportFrom(jack_transport_state_t state, const jack_position_t& position);

} // namespace ambrel::standalone
