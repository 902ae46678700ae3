#pragma once

#include "Song.h"

namespace ambrel::render {

// The tempo the demo phrase is written for.
inline constexpr double kDemoBpm = 128.0;

// The built-in demo: eight bars of 4/4 (32 quarter notes, 15 s at 128 BPM) of
// three-note chords in the left hand and a melody above them, at most four notes
// at a time. The last notes end exactly at the end of bar eight.
Song demoPhrase();

} // namespace ambrel::render
