// What the performance section of the built bundle does to its output, with a
// host transport that plays: arpeggiated notes on the tick grid of the host's
// musical position and loop, the stereo delay's echo times, routing and dry
// pass-through, and the modulation effects' bounds and transparency.

#include "host/AudioMeasure.h"
#include "host/HostSession.h"
#include "host/PerformanceMeasure.h"
#include "params/ParamRows.h"
#include "vst3host/Module.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/StereoRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using ambrel::host::Module;
using ambrel::host::PluginInstance;
using ambrel::host::StereoRenderer;
namespace audio = ambrel::audio;
namespace param = Steinberg::Vst::AmbrelSynth::param;

namespace {

constexpr double kRate = 48000.0;
// Host notes sound this many frames after their host position; the
// arpeggiator's ticks do not: they are placed on the engine's timeline from
// the musical position of each internal block, which is the host's position
// of the same frame.
constexpr int64 kNoteDelay = 256;
// A note reaches the output through the oscillator's 14-sample lag at the
// synthesis rate and the decimator's delay.
constexpr int64 kOscillatorLag = 7;
constexpr int64 kDecimatorDelay = 17;

// Parameter tags: processor x 1024 + module x 32 + parameter.
constexpr ParamID kVcoBalance = param::mix::vcoBalance.tag;
constexpr ParamID kEg3Attack = param::eg3::attack.tag;
constexpr ParamID kEg3Decay = param::eg3::decay.tag;
constexpr ParamID kEg3Sustain = param::eg3::sustain.tag;
constexpr ParamID kEg3Release = param::eg3::release.tag;
constexpr ParamID kEg3KbTracking = param::eg3::kbTracking.tag;
constexpr ParamID kCutoff = param::vcf::cutoff.tag;
constexpr ParamID kArpMode = param::arp::mode.tag;
constexpr ParamID kArpRange = param::arp::range.tag;
constexpr ParamID kArpRate = param::arp::rate.tag;
constexpr ParamID kDelayMode = param::delay::mode.tag;
constexpr ParamID kDelayTimeL = param::delay::timeL.tag;
constexpr ParamID kDelayTimeR = param::delay::timeR.tag;
constexpr ParamID kDelaySync = param::delay::tempoSync.tag;
constexpr ParamID kDelayFeedback = param::delay::feedback.tag;
constexpr ParamID kDelayMix = param::delay::mix.tag;
constexpr ParamID kModFxMode = param::modFx::mode.tag;
constexpr ParamID kModFxDepth = param::modFx::depth.tag;
constexpr ParamID kModFxRate = param::modFx::rate.tag;
constexpr ParamID kModFxMix = param::modFx::mixResonance.tag;

// Normalized values of the list parameters (index / (entries - 1)).
enum ArpMode { kArpOff = 0, kArpUp = 1, kArpDown = 2, kArpUpDown = 3 };
double arpMode(ArpMode m) { return static_cast<int>(m) / 4.0; }
double arpRange(int octaves) { return (octaves - 1) / 2.0; }
// "Rate" 0..6 and its ticks per quarter note.
double arpRate(int index) { return index / 6.0; }
constexpr double kTicksPerBeat[] = {0.75, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0};
enum DelayMode { kNormal = 0, kCross = 1, kPingPong = 2 };
double delayMode(DelayMode m) { return static_cast<int>(m) / 2.0; }
enum ModFx { kChorus = 0, kPhaser = 1 };

void report(const std::string& line) {
    std::printf("[ measured ] %s\n", line.c_str());
    std::fflush(stdout);
}

__attribute__((format(printf, 1, 2))) std::string format(const char* f, ...) {
    char text[512];
    va_list args;
    va_start(args, f);
    std::vsnprintf(text, sizeof text, f, args);
    va_end(args);
    return text;
}

using ambrel::host::Transport;

// One plug-in instance driven by a playing host (see HostSession).
class Session : public ambrel::host::HostSession {
public:
    explicit Session(double rate = kRate, int32 block = 256, Transport transport = {})
        : HostSession(AMBREL_TEST_BUNDLE, rate, block, transport) {}
};

std::span<const float> slice(const std::vector<float>& x, int64 from, int64 count) {
    return std::span<const float>(x).subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
}

// VCO 1 alone through an open filter, plucked: a fast attack and a decay with
// a 2 ms half-life to exact silence within about 40 ms, equally long on every
// key, so every note's start stands after silence.
void pluck(Session& s) {
    s.set(kVcoBalance, 0.0).set(kCutoff, 1.0).set(kEg3KbTracking, 0.0);
    s.set(kEg3Attack, 0.0).set(kEg3Decay, 0.1).set(kEg3Sustain, 0.0);
}

// The same sawtooth held at full level until its note-off, then gone within
// about 10 ms.
void organ(Session& s) {
    s.set(kVcoBalance, 0.0).set(kCutoff, 1.0).set(kEg3KbTracking, 0.0);
    s.set(kEg3Attack, 0.0).set(kEg3Sustain, 1.0).set(kEg3Release, 0.0);
}

// The key among `candidates` nearest in pitch to a measured frequency.
int nearestKey(double frequency, const std::vector<int>& candidates) {
    int best = -1;
    double distance = 1e9;
    for (int key : candidates) {
        const double d = std::fabs(audio::cents(frequency, audio::keyFrequency(key)));
        if (d < distance) distance = d, best = key;
    }
    return best;
}

// The key the arpeggiator plays at tick `index` from `keys` (ascending) in
// `mode` over `octaves` octaves.
int arpeggiatedKey(ArpMode mode, int octaves, const std::vector<int>& keys, int64 index) {
    const int64 n = static_cast<int64>(keys.size());
    const int64 u = n * octaves;
    int64 step = index % u;
    if (mode == kArpDown) step = u - 1 - step;
    if (mode == kArpUpDown) {
        const int64 s = index % (2 * u);
        step = s < u ? s : 2 * u - 1 - s;
    }
    return keys[static_cast<std::size_t>(step % n)] + 12 * static_cast<int>(step / n);
}

struct Tick {
    int64 frame;  // the sample the tick falls on
    int64 index;  // its number in the pattern
};

// Frames from a tick to the first non-zero sample of its note and to the
// first one above 0.01, the largest over a run of ticks.
struct OnsetErrors {
    int64 firstNonZero = std::numeric_limits<int64>::min();
    int64 firstAudible = std::numeric_limits<int64>::min();
};

// Checks that every expected tick before `until`, and nothing else, starts a
// note on time (after at least `gap` frames of silence) with the key the
// pattern gives its number.
OnsetErrors checkArpeggio(const Session& s, const std::vector<Tick>& ticks, int64 until, ArpMode mode, int octaves,
                          const std::vector<int>& keys, int64 gap) {
    OnsetErrors largest;
    const std::vector<float>& out = s.left();
    const auto onsets = audio::onsetsAfterSilence(out, gap);
    std::vector<int> candidates;
    for (int octave = 0; octave < octaves; ++octave)
        for (int key : keys) candidates.push_back(key + 12 * octave);
    std::string line;
    std::size_t next = 0;
    for (const Tick& tick : ticks) {
        SCOPED_TRACE(format("tick %lld at frame %lld", static_cast<long long>(tick.index),
                            static_cast<long long>(tick.frame)));
        const int expected = arpeggiatedKey(mode, octaves, keys, tick.index);
        const double cycle = s.rate() / audio::keyFrequency(expected);
        // Every onset before this tick's is one too many.
        while (next < onsets.size() && onsets[next] < tick.frame) {
            ADD_FAILURE() << "a note starts at frame " << onsets[next] << ", not on a tick";
            ++next;
        }
        if (next == onsets.size()) {
            ADD_FAILURE() << "no note starts";
            continue;
        }
        const int64 onset = onsets[next++];
        const int64 audible = audio::firstAbove(out, onset, 0.01f);
        const int played =
            nearestKey(audio::medianCycleFrequency(slice(out, onset, s.frames(0.008)), s.rate()), candidates);
        line += format(" %lld:%+lld/%+lld key %d", static_cast<long long>(tick.index),
                       static_cast<long long>(onset - tick.frame), static_cast<long long>(audible - tick.frame),
                       played);
        EXPECT_LE(onset - tick.frame, kOscillatorLag + kDecimatorDelay);
        EXPECT_LE(audible - tick.frame, kOscillatorLag + kDecimatorDelay + static_cast<int64>(std::ceil(cycle)));
        EXPECT_EQ(played, expected);
        largest.firstNonZero = std::max(largest.firstNonZero, onset - tick.frame);
        largest.firstAudible = std::max(largest.firstAudible, audible - tick.frame);
    }
    for (; next < onsets.size() && onsets[next] < until; ++next)
        ADD_FAILURE() << "a note starts at frame " << onsets[next] << " after the last tick";
    report("tick:first non-zero/first above 0.01 (frames after the tick) and the key played:" + line);
    return largest;
}

// The ticks of a transport that runs from `transport.start` (and, with a
// loop, through the loop from its end back to its start) within the first
// `frames` frames, from frame `from` on. A tick on the loop end is the loop
// start's.
std::vector<Tick> ticksOf(const Session& s, const Transport& transport, double ticksPerBeat, int64 from,
                          int64 frames) {
    std::vector<Tick> ticks;
    const double qn = s.quarterNotesPerFrame();
    double segmentMusic = transport.start;
    int64 segmentFrame = 0;
    while (segmentFrame < frames) {
        const double segmentEnd = transport.looping() && segmentMusic < transport.loopEnd ? transport.loopEnd : 1e300;
        for (auto g = static_cast<int64>(std::ceil(segmentMusic * ticksPerBeat - 1e-9));; ++g) {
            const double music = static_cast<double>(g) / ticksPerBeat;
            if (music >= segmentEnd - 1e-9) break;
            const int64 frame = segmentFrame + static_cast<int64>(std::floor((music - segmentMusic) / qn + 1e-6));
            if (frame >= frames) break;
            if (frame >= from) ticks.push_back({frame, g});
        }
        if (segmentEnd > 1e299) break;
        segmentFrame += std::llround((segmentEnd - segmentMusic) / qn);
        segmentMusic = transport.loopStart;
    }
    return ticks;
}

} // namespace

// The arpeggiator steps on the host's tick grid: each note starts on the
// sample of its tick (the grid is the musical position of that very frame;
// the held keys themselves reach the engine 256 frames late), and the key it
// plays follows the tick's number, not the moment the keys went down.
TEST(PerformanceAudio, ArpeggiatedNotesStartOnTheirTicksWithTheKeyOfTheTickNumber) {
    struct Case {
        const char* name;
        double tempo;
        int rate;  // "ARP" "Rate" index
        double start;
        int32 block;
        ArpMode mode;
        int octaves;
        int ticks;  // how many to hear
    };
    const Case cases[] = {
        {"eighths at 120 BPM from beat 3.3, Up", 120.0, 3, 3.3, 256, kArpUp, 1, 8},
        {"sixteenths at 120 BPM, Down over two octaves, 64-frame blocks", 120.0, 5, 0.0, 64, kArpDown, 2, 13},
        {"eighth triplets at 97 BPM from beat 1.37, Up & Down, 1000-frame blocks", 97.0, 4, 1.37, 1000,
         kArpUpDown, 1, 13},
        {"sixteenth triplets at 140 BPM from beat 0.05, Up over three octaves, 100-frame blocks", 140.0, 6, 0.05,
         100, kArpUp, 3, 11},
        {"half-note triplets at 120 BPM from beat 0.5, Up", 120.0, 0, 0.5, 256, kArpUp, 1, 5},
    };
    // C, E and G two octaves above middle C: short notes still hold several
    // cycles.
    const std::vector<int> keys{84, 88, 91};
    const int64 pressed = 2000;  // after the first host block, which sets the mode
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Transport transport{c.tempo, c.start};
        Session s(kRate, c.block, transport);
        ASSERT_TRUE(s.ready()) << s.error();
        pluck(s);
        s.set(kArpMode, arpMode(c.mode)).set(kArpRange, arpRange(c.octaves)).set(kArpRate, arpRate(c.rate));
        for (int key : keys) s.noteOn(pressed, key);
        const double f = kTicksPerBeat[c.rate];
        const double spacing = 1.0 / (f * s.quarterNotesPerFrame());
        // The keys are in the arpeggiator's list from the first tick on or
        // after their arrival; none of these grids has a tick close to it.
        const int64 arrived = pressed + kNoteDelay;
        const double firstTick = std::ceil((c.start + arrived * s.quarterNotesPerFrame()) * f) / f;
        const int64 until =
            std::llround((firstTick - c.start) / s.quarterNotesPerFrame() + (c.ticks - 0.5) * spacing);
        s.render(until + s.frames(0.05));

        const std::vector<Tick> ticks = ticksOf(s, transport, f, arrived, until);
        ASSERT_EQ(ticks.size(), static_cast<std::size_t>(c.ticks));
        const OnsetErrors e = checkArpeggio(s, ticks, until, c.mode, c.octaves, keys, s.frames(0.01));
        report(format("%s: %zu ticks, onsets at most %+lld (non-zero) and %+lld (above 0.01) frames after the tick",
                      c.name, ticks.size(), static_cast<long long>(e.firstNonZero),
                      static_cast<long long>(e.firstAudible)));
    }
}

// With the host's loop on, the pattern restarts with every pass: the tick on
// the loop end is numbered as the loop start. Neither loop holds a multiple of
// three ticks, so a pattern that ran on by the tick count would play another
// key there; and neither is a whole number of internal blocks, so the tick on
// the loop end falls inside a block that was rendered before the host wrapped.
TEST(PerformanceAudio, ArpeggioRestartsWithTheHostsLoop) {
    struct Case {
        const char* name;
        int rate;
        Transport transport;
        int32 block;
        int passes;
    };
    const Case cases[] = {
        {"eighths, loop 4 .. 6.5 (five ticks) from beat 3", 3, {120.0, 3.0, 4.0, 6.5}, 256, 3},
        {"sixteenths, loop 1 .. 2.25 (five ticks) from beat 0.5, 1000-frame blocks", 5, {120.0, 0.5, 1.0, 2.25},
         1000, 4},
    };
    const std::vector<int> keys{84, 88, 91};
    const int64 pressed = 2000;  // after the first host block, which sets the mode
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(kRate, c.block, c.transport);
        ASSERT_TRUE(s.ready()) << s.error();
        pluck(s);
        s.set(kArpMode, arpMode(kArpUp)).set(kArpRate, arpRate(c.rate));
        for (int key : keys) s.noteOn(pressed, key);
        const double qn = s.quarterNotesPerFrame();
        const int64 length = std::llround((c.transport.loopEnd - c.transport.start) / qn) +
                             (c.passes - 1) * std::llround((c.transport.loopEnd - c.transport.loopStart) / qn);
        s.render(length);

        const double f = kTicksPerBeat[c.rate];
        const int64 until = length - s.frames(0.05);
        const std::vector<Tick> ticks = ticksOf(s, c.transport, f, pressed + kNoteDelay, until);
        const auto loopStartTick = static_cast<int64>(std::llround(c.transport.loopStart * f));
        const auto passes =
            std::count_if(ticks.begin(), ticks.end(), [&](const Tick& t) { return t.index == loopStartTick; });
        ASSERT_EQ(passes, c.passes);
        checkArpeggio(s, ticks, until, kArpUp, 1, keys, s.frames(0.01));
    }
}

// Loops as users set them: the loop end on neither a tick nor an internal
// block boundary, so the internal block that holds the wrap is rendered while
// the host is still before it. Every pass starts with the loop start's tick
// exactly on the frame the host wraps (none lost, none twice), at every host
// block size, from before the loop or inside it, and with a loop end on half
// a frame (44.1 kHz).
TEST(PerformanceAudio, EveryLoopRestartPlaysTheLoopStartsTickOnTheWrapFrame) {
    struct Case {
        const char* name;
        double rate;
        int arpRate;
        Transport transport;
        int32 block;
        int passes;
    };
    const Case cases[] = {
        {"quarters, loop 0 .. 1.75", kRate, 1, {120.0, 0.0, 0.0, 1.75}, 256, 8},
        {"half-note triplets, loop 0 .. 2", kRate, 0, {120.0, 0.0, 0.0, 2.0}, 256, 8},
        {"quarters, loop 0 .. 1.75 at 44.1 kHz, 64-frame blocks", 44100.0, 1, {120.0, 0.0, 0.0, 1.75}, 64, 5},
        {"half-note triplets, loop 0 .. 2, 4096-frame blocks", kRate, 0, {120.0, 0.0, 0.0, 2.0}, 4096, 5},
        {"eighths, loop 1 .. 2.4 from 1.3, 100-frame blocks", kRate, 3, {120.0, 1.3, 1.0, 2.4}, 100, 5},
        {"eighth triplets, loop 2 .. 3.3 from 2.9, 4096-frame blocks", kRate, 4, {120.0, 2.9, 2.0, 3.3}, 4096, 5},
        {"sixteenths, loop 0.5 .. 3.15 from 0, 1000-frame blocks", kRate, 5, {120.0, 0.0, 0.5, 3.15}, 1000, 4},
        {"sixteenth triplets at 97 BPM, loop 1 .. 2.95 from 1.5, 333-frame blocks", kRate, 6,
         {97.0, 1.5, 1.0, 2.95}, 333, 4},
    };
    const std::vector<int> keys{84, 88, 91};
    const int64 pressed = 2000;  // after the first host block, which sets the mode
    std::string line = "restarts with the loop start's note on the wrap frame:";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.rate, c.block, c.transport);
        ASSERT_TRUE(s.ready()) << s.error();
        pluck(s);
        s.set(kArpMode, arpMode(kArpUp)).set(kArpRate, arpRate(c.arpRate));
        for (int key : keys) s.noteOn(pressed, key);
        const double qn = s.quarterNotesPerFrame();
        const int64 first = std::llround((c.transport.loopEnd - c.transport.start) / qn);
        const int64 loop = std::llround((c.transport.loopEnd - c.transport.loopStart) / qn);
        const int64 length = first + (c.passes - 1) * loop + s.frames(0.1);
        s.render(length);

        const double f = kTicksPerBeat[c.arpRate];
        const int64 until = length - s.frames(0.05);
        const std::vector<Tick> ticks = ticksOf(s, c.transport, f, pressed + kNoteDelay, until);
        // The wrap frames and whether a note starts on each.
        const auto onsets = audio::onsetsAfterSilence(s.left(), s.frames(0.01));
        int restarts = 0, heard = 0;
        for (int64 wrap = first; wrap < until; wrap += loop) {
            ++restarts;
            const bool tick = std::any_of(ticks.begin(), ticks.end(), [&](const Tick& t) { return t.frame == wrap; });
            EXPECT_TRUE(tick) << "the loop start is a tick of the grid";
            if (std::any_of(onsets.begin(), onsets.end(), [&](int64 o) {
                    return o >= wrap && o <= wrap + kOscillatorLag + kDecimatorDelay;
                }))
                ++heard;
        }
        line += format(" %s: %d of %d;", c.name, heard, restarts);
        EXPECT_EQ(heard, restarts);
        checkArpeggio(s, ticks, until, kArpUp, 1, keys, s.frames(0.01));
    }
    report(line);
}

// "Mode" to "Off" while a key is arpeggiated: nothing changes until the next
// tick, which stops the note and starts none; keys pressed from then on sound
// at once, as without the arpeggiator.
TEST(PerformanceAudio, ArpeggiatorOffStopsTheNoteAtTheNextTickAndStartsNoMore) {
    const std::vector<int> keys{84, 88, 91};
    const int64 tick = 12000;  // eighths at 120 BPM from beat 0
    const int64 switchedOff = 2 * tick + tick / 2, stopTick = 3 * tick;
    // The arpeggiated keys stay held throughout.
    const int64 pressed = 2000, direct = 7 * tick + tick / 2, length = 8 * tick + 4000;
    const int directKey = 79;
    std::vector<float> reference;
    for (const bool off : {false, true}) {
        Session s;
        ASSERT_TRUE(s.ready()) << s.error();
        organ(s);
        s.set(kArpMode, arpMode(kArpUp));
        for (int key : keys) s.noteOn(pressed, key);
        if (off) s.automate(switchedOff, kArpMode, arpMode(kArpOff));
        s.noteOn(direct, directKey).noteOff(direct + 2000, directKey);
        s.render(length);
        if (!off) {
            reference = s.left();
            continue;
        }
        const std::vector<float>& out = s.left();
        // The note of the tick before the switch plays on to the next tick,
        // exactly as if the mode had stayed.
        ASSERT_GT(audio::energyDb(slice(reference, stopTick + 1000, 2000)), -20.0) << "the arpeggio does not play";
        ASSERT_GT(audio::energyDb(slice(out, stopTick - 2000, 2000)), -20.0) << "the note stopped before the tick";
        int64 firstDifference = -1;
        for (int64 i = 0; i < stopTick && firstDifference < 0; ++i)
            if (out[static_cast<std::size_t>(i)] != reference[static_cast<std::size_t>(i)]) firstDifference = i;
        EXPECT_EQ(firstDifference, -1) << "the output changed before the tick";
        // Then the release, and silence until the key pressed without the
        // arpeggiator.
        int64 lastSound = stopTick;
        for (int64 i = stopTick; i < direct; ++i)
            if (out[static_cast<std::size_t>(i)] != 0.0f || s.right()[static_cast<std::size_t>(i)] != 0.0f)
                lastSound = i;
        const int64 sounds = direct + kNoteDelay;
        const int64 directOnset = audio::firstAbove(out, direct);
        const int64 directAudible = audio::firstAbove(out, direct, 0.01f);
        report(format("switched off at %lld: the note stops at the tick at %lld, last sound %+lld frames after it, "
                      "then silence; a key pressed at %lld sounds at %+lld (non-zero), %+lld (above 0.01) after "
                      "position + %lld",
                      static_cast<long long>(switchedOff), static_cast<long long>(stopTick),
                      static_cast<long long>(lastSound - stopTick), static_cast<long long>(direct),
                      static_cast<long long>(directOnset - sounds), static_cast<long long>(directAudible - sounds),
                      static_cast<long long>(kNoteDelay)));
        // Seventeen release half-lives of 0.5 ms take the envelope below its
        // floor of 1e-5, where it drops to 0 at the end of its block.
        EXPECT_LT(lastSound - stopTick, s.frames(0.025));
        EXPECT_GE(directOnset, sounds);
        EXPECT_LE(directAudible, sounds + kOscillatorLag + kDecimatorDelay +
                                     static_cast<int64>(std::ceil(kRate / audio::keyFrequency(directKey))));
    }
}

// Notes sent in the same host block as an "ARP" "Mode" point follow the mode
// as it stands at their own sample: from the point's sample on the new one,
// before it the old one. Switched on, the keys sent with the switch wait for
// the next tick and nothing of them sounds before it, while a key sent just
// before the switch plays at once; switched off, the keys sent with it play at
// once, and one sent just before still goes to the arpeggiator (which is off
// by its next tick). Keys in the following host block follow the new mode
// too, even where the point has not reached the engine yet. Each render is compared with one that plays only the
// keys expected to sound directly, without the arpeggiator.
TEST(PerformanceAudio, NotesFollowTheArpModeAtTheirOwnSampleInTheSwitchingBlock) {
    const int64 tick = 24000;  // quarters at 120 BPM from beat 0: ticks at 0, 24000, 48000
    const int before = 72, with = 79, after = 84, next = 88;
    std::string line = "mode switch inside a host block:";
    for (const bool on : {true, false}) {
        for (const int32 block : {64, 256, 1000, 4096}) {
            for (const int64 offset : {int64{10}, int64{block / 2}, int64{block - 6}}) {
                SCOPED_TRACE(format("%s, %d-frame blocks, point at offset %lld", on ? "on" : "off", block,
                                    static_cast<long long>(offset)));
                const int64 point = (12000 / block) * block + offset;
                const auto play = [&](bool switching, bool withBefore, bool withLater) {
                    Session s(kRate, block, Transport{120.0, 0.0});
                    EXPECT_TRUE(s.ready()) << s.error();
                    organ(s);
                    s.set(kArpRate, arpRate(1));
                    if (switching) {
                        s.set(kArpMode, arpMode(on ? kArpOff : kArpUp));
                        s.automate(point, kArpMode, arpMode(on ? kArpUp : kArpOff));
                    }
                    if (withBefore) s.noteOn(point - 10, before);
                    // The last one in the next host block, before the point has
                    // reached the engine at the smaller block sizes.
                    if (withLater) s.noteOn(point, with).noteOn(point + 5, after).noteOn(point + block + 3, next);
                    s.render(tick + 6000);
                    return std::pair{s.left(), s.right()};
                };
                const auto full = play(true, true, true);
                // Switched on, the key before the point is the only direct one;
                // switched off, the two from the point on are.
                const auto direct = on ? play(false, true, false) : play(false, false, true);
                int64 firstDifference = -1;
                for (std::size_t i = 0; i < full.first.size() && firstDifference < 0; ++i)
                    if (full.first[i] != direct.first[i] || full.second[i] != direct.second[i])
                        firstDifference = static_cast<int64>(i);
                if (on) {
                    // The arpeggio starts on the tick, not before.
                    EXPECT_GE(firstDifference, tick) << "the keys sent with the switch sound before the tick";
                    EXPECT_LE(firstDifference, tick + kOscillatorLag + kDecimatorDelay) << "no arpeggio on the tick";
                    EXPECT_GT(audio::energyDb(audio::difference(slice(full.first, tick, 4000),
                                                                slice(direct.first, tick, 4000))),
                              -20.0)
                        << "no arpeggio from the tick on";
                } else {
                    EXPECT_EQ(firstDifference, -1) << "differs from the direct keys alone";
                }
                line += format(" %s/%d/%lld: %s;", on ? "on" : "off", block, static_cast<long long>(offset),
                               firstDifference < 0 ? "only the expected keys direct"
                                                   : format("first difference at frame %lld",
                                                            static_cast<long long>(firstDifference))
                                                         .c_str());
            }
        }
    }
    report(line);
}

namespace {

// A single plucked note, late enough that the delay's taps have reached their
// targets; silence before and after it. The taps start at 0 after activation
// and, at 48 kHz, move at most 4800 samples at the start of every 9600-sample
// segment, crossfading from the old tap across the segment.
constexpr int kPluckKey = 72;
int64 settledAfter(int64 longestDelay) { return (longestDelay / 4800 + 2) * 9600; }

struct Echoes {
    std::vector<float> dry;   // the render with "Mix" 0 (both channels alike)
    std::vector<float> left;  // the echoes alone, per channel
    std::vector<float> right;
    int64 source = -1;  // where the plucked note starts
};

Echoes pluckedEchoes(double tempo, const std::function<void(Session&)>& delaySettings, int64 pluckAt,
                     int64 length) {
    Echoes e;
    for (const double mix : {0.0, 1.0}) {
        Session s(kRate, 256, Transport{tempo, 0.0});
        EXPECT_TRUE(s.ready()) << s.error();
        if (!s.ready()) return e;
        pluck(s);
        delaySettings(s);
        s.set(kDelayMix, mix);
        s.noteOn(pluckAt, kPluckKey, 1.0f).noteOff(pluckAt + 1000, kPluckKey);
        s.render(length);
        if (mix == 0.0) {
            e.dry = s.left();
            EXPECT_TRUE(s.left() == s.right());
            continue;
        }
        // The dry signal passes at unity, so the difference is the wet part.
        e.left = audio::difference(s.left(), e.dry);
        e.right = audio::difference(s.right(), e.dry);
    }
    e.source = audio::firstAbove(e.dry, 0);
    return e;
}

} // namespace

// Each channel's echo starts exactly its delay time after its source, and
// matches it best there (give or take the damping filter's few samples of
// group delay).
TEST(PerformanceAudio, EchoesFollowTheirSourceByTheDelayTime) {
    struct Case {
        const char* name;
        double tempo;
        bool sync;
        double timeL, timeR;
        int64 left, right;  // expected delays in frames at 48 kHz
    };
    const Case cases[] = {
        {"synced sixteenths at 120 BPM", 120.0, true, 0.0, 0.0, 6000, 6000},
        {"synced sixteenth left, quarter right at 120 BPM", 120.0, true, 0.0, 0.5, 6000, 24000},
        {"synced eighth left, dotted quarter right at 90 BPM", 90.0, true, 0.25, 0.6, 16000, 48000},
        {"free 0.1 s left, 0.25 s right", 120.0, false, 0.1, 0.25, 4800, 12000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64 longest = std::max(c.left, c.right), shortest = std::min(c.left, c.right);
        const int64 pluckAt = settledAfter(longest);
        const Echoes e = pluckedEchoes(
            c.tempo,
            [&](Session& s) {
                s.set(kDelaySync, c.sync ? 1.0 : 0.0).set(kDelayTimeL, c.timeL).set(kDelayTimeR, c.timeR);
                s.set(kDelayFeedback, 0.0);
            },
            pluckAt, pluckAt + longest + 6000);
        ASSERT_GE(e.source, pluckAt + kNoteDelay);
        // The note is over long before its first echo, so the echo's start
        // stands after silence.
        int64 dryEnd = e.source;
        for (int64 i = e.source; i < static_cast<int64>(e.dry.size()); ++i)
            if (e.dry[static_cast<std::size_t>(i)] != 0.0f) dryEnd = i;
        ASSERT_LT(dryEnd, e.source + shortest);

        std::string line = std::string(c.name) + ":";
        for (const auto& [side, wet, expected] :
             {std::tuple{"left", &e.left, c.left}, std::tuple{"right", &e.right, c.right}}) {
            const int64 onset = audio::firstAbove(*wet, 0);
            const int64 lag =
                audio::bestMatchingLag(e.dry, e.source, dryEnd - e.source, *wet, expected - 50, expected + 50);
            line += format(" %s echo starts %lld frames after its source (expected %lld), best match at %lld;", side,
                           static_cast<long long>(onset - e.source), static_cast<long long>(expected),
                           static_cast<long long>(lag));
            EXPECT_EQ(onset - e.source, expected) << side;
            EXPECT_GE(lag, expected) << side;
            EXPECT_LE(lag, expected + 4) << side;
        }
        report(line);
    }
}

// "Ping-Pong": the input enters the left line, the left echo feeds the right
// line and the right echo the left one, so the echoes of a single note
// alternate sides, left first, each on its beat and fainter than the last.
TEST(PerformanceAudio, PingPongEchoesAlternateSidesLeftFirst) {
    const int64 beat = 6000;  // a synced sixteenth at 120 BPM
    const int64 pluckAt = settledAfter(beat);
    const Echoes e = pluckedEchoes(
        120.0,
        [](Session& s) {
            s.set(kDelayMode, delayMode(kPingPong)).set(kDelaySync, 1.0).set(kDelayTimeL, 0.0).set(kDelayTimeR, 0.0);
            s.set(kDelayFeedback, 0.7);
        },
        pluckAt, pluckAt + 7 * beat);
    ASSERT_GE(e.source, pluckAt + kNoteDelay);
    std::string line = "ping-pong, feedback 0.7:";
    double previous = 1e300;
    for (int k = 1; k <= 5; ++k) {
        SCOPED_TRACE(format("echo %d", k));
        const int64 at = e.source + k * beat;
        const bool leftSide = k % 2 == 1;
        const std::vector<float>& sounding = leftSide ? e.left : e.right;
        const std::vector<float>& other = leftSide ? e.right : e.left;
        const double db = audio::energyDb(slice(sounding, at, beat / 2));
        const double otherDb = audio::energyDb(slice(other, at - beat / 2, beat));
        const int64 onset = audio::firstAbove(sounding, at - beat / 2);
        line += format(" %d %s %+lld frames, %.1f dB, other side %s;", k, leftSide ? "left" : "right",
                       static_cast<long long>(onset - e.source), db,
                       otherDb < -300.0 ? "silent" : format("%.1f dB", otherDb).c_str());
        EXPECT_EQ(onset, at);
        EXPECT_LT(otherDb, db - 60.0);
        EXPECT_LT(db, previous);
        previous = db;
    }
    report(line);
}

namespace {

float peakOf(std::span<const float> x) {
    float m = 0.0f;
    for (float v : x) m = std::max(m, std::fabs(v));
    return m;
}

// The delay's line ceiling at the output: the echoes are read from the lines
// through the damping, whose output never leaves the range of what it reads,
// and leave through the gain of 2.
constexpr float kEchoCeiling = 2.0f * 2.0f;

} // namespace

// "Feedback" 1 repeats what the lines hold for ever, but held notes no longer
// pile up in them without end (the damping passes DC at unity): a minute of a
// held note or chord at full feedback and full mix keeps the echoes, in every
// mode, below the lines' ceiling, and still sounding.
TEST(PerformanceAudio, FullFeedbackKeepsTheEchoesOfHeldNotesBelowTheCeiling) {
    struct Case {
        const char* name;
        double rate;
        std::vector<int> keys;
        std::vector<DelayMode> modes;
    };
    const Case cases[] = {
        {"a held chord at 96 kHz", 96000.0, {48, 60, 67}, {kNormal, kCross, kPingPong}},
    };
    std::string line = "full feedback, right channel peak after 1 s, 20 s and 60 s, and the largest echo:";
    for (const Case& c : cases) {
        std::vector<float> dryL, dryR;
        for (const double mix : {0.0, 1.0}) {
            for (const DelayMode mode : c.modes) {
                if (mix == 0.0 && mode != c.modes.front()) continue;  // at mix 0 every mode is the same
                SCOPED_TRACE(format("%s, mode %d, mix %.0f", c.name, static_cast<int>(mode), mix));
                Session s(c.rate);
                ASSERT_TRUE(s.ready()) << s.error();
                s.set(kDelayMode, delayMode(mode)).set(kDelayFeedback, 1.0).set(kDelayMix, mix);
                s.set(kDelayTimeR, 0.7);  // so that "Cross" is not "Normal"
                for (int key : c.keys) s.noteOn(1000, key, 1.0f);
                s.render(s.frames(60.0));
                if (mix == 0.0) {
                    dryL = s.left();
                    dryR = s.right();
                    continue;
                }
                const std::vector<float> wetL = audio::difference(s.left(), dryL);
                const std::vector<float> wetR = audio::difference(s.right(), dryR);
                const float echo = std::max(peakOf(wetL), peakOf(wetR));
                const auto at = [&](double second) {
                    return peakOf(slice(s.right(), s.frames(second - 1.0), s.frames(1.0)));
                };
                line += format(" %s %s: %.2f, %.2f, %.2f, echoes up to %.2f;", c.name,
                               mode == kNormal ? "Normal" : mode == kCross ? "Cross" : "Ping-Pong",
                               double(at(1.0)), double(at(20.0)), double(at(60.0)), double(echo));
                EXPECT_LE(echo, kEchoCeiling);
                EXPECT_TRUE(std::all_of(s.left().begin(), s.left().end(), [](float v) { return std::isfinite(v); }));
                // The repeats go on: the last second still holds echoes.
                EXPECT_GT(audio::energyDb(slice(wetR, s.frames(59.0), s.frames(1.0))), -20.0);
            }
        }
    }
    report(line);
}

// Below full scale the lines' limit is the identity, so what the delay did
// at feedback up to 0.9 it does bit for bit as before: in these renders every
// value written back into a line stays within full scale (bounded from the
// delay's input and its echoes, both seen at the output), and their
// fingerprints are reported for comparison across builds.
TEST(PerformanceAudio, DelayBelowFullScaleNeverTouchesTheLimit) {
    std::string line = "fingerprints (FNV-1a of both channels) and the largest value written into a line:";
    for (const DelayMode mode : {kNormal, kCross, kPingPong}) {
        for (const double feedback : {0.5, 0.9}) {
            SCOPED_TRACE(format("mode %d, feedback %.1f", static_cast<int>(mode), feedback));
            std::vector<float> out[2][2];  // [mix 0, 0.5][left, right]
            for (const int m : {0, 1}) {
                Session s;
                ASSERT_TRUE(s.ready()) << s.error();
                s.set(kDelayMode, delayMode(mode)).set(kDelayFeedback, feedback).set(kDelayMix, 0.5 * m);
                s.set(kDelayTimeL, 0.3).set(kDelayTimeR, 0.45);
                const int keys[] = {48, 60, 64, 67, 71, 74};
                for (int i = 0; i < 6; ++i) s.noteOn(2000 + 9000 * i, keys[i], 0.7f).noteOff(60000 + 9000 * i, keys[i]);
                s.render(s.frames(4.0));
                out[m][0] = s.left();
                out[m][1] = s.right();
            }
            // What each line is written, rebuilt from the output: the delay's
            // input is the render at mix 0 and its echoes the wet part over
            // the mix (both halved for the output gain), routed by the mode.
            double largest = 0.0;
            const std::size_t s0 = 480;  // the mix ramps to 0.5 over the first 10 ms, before any echo
            for (std::size_t i = s0; i < out[0][0].size(); ++i) {
                const double dL = double(out[0][0][i]) / 2.0, dR = double(out[0][1][i]) / 2.0;
                const double yL = double(out[1][0][i] - out[0][0][i]) / 2.0 / 0.5;
                const double yR = double(out[1][1][i] - out[0][1][i]) / 2.0 / 0.5;
                double lineL = dL + feedback * yL, lineR = dR + feedback * yR;
                if (mode == kCross) lineL = dL + feedback * yR, lineR = dR + feedback * yL;
                if (mode == kPingPong) lineL = 0.5 * (dL + dR) + feedback * yR, lineR = feedback * yL;
                largest = std::max({largest, std::fabs(lineL), std::fabs(lineR)});
            }
            uint64_t hash = 14695981039346656037ull;
            for (const auto& channel : out[1])
                for (float v : channel) {
                    uint32_t bits;
                    std::memcpy(&bits, &v, sizeof bits);
                    for (int b = 0; b < 4; ++b) hash = (hash ^ ((bits >> (8 * b)) & 0xffu)) * 1099511628211ull;
                }
            line += format(" %s %.1f: %016llx (lines up to %.3f);",
                           mode == kNormal ? "Normal" : mode == kCross ? "Cross" : "Ping-Pong", feedback,
                           static_cast<unsigned long long>(hash), largest);
            EXPECT_GT(largest, 0.3) << "too quiet to prove anything";
            EXPECT_LT(largest, 0.99) << "the limit may have been reached";
        }
    }
    report(line);
}

// At "Mix" 0 the delay adds nothing, whatever its lines hold: renders that
// differ only in the other delay settings come out identical on both channels.
TEST(PerformanceAudio, DelayAtMixZeroPassesTheSignalUnchanged) {
    struct Case {
        const char* name;
        DelayMode mode;
        double timeL, timeR;
        bool sync;
        double feedback;
    };
    const Case cases[] = {
        {"defaults (Normal, 1 s, feedback 0.5)", kNormal, 1.0, 1.0, false, 0.5},
        {"Cross, 0.3 s / 0.7 s, feedback 0.9", kCross, 0.3, 0.7, false, 0.9},
        {"Ping-Pong, synced sixteenth / quarter, feedback 1", kPingPong, 0.0, 0.5, true, 1.0},
        {"Normal, synced 0.05 / 0.02, feedback 0", kNormal, 0.05, 0.02, true, 0.0},
    };
    const auto play = [](const Case& c, double mix, std::vector<float>& left, std::vector<float>& right) {
        Session s;
        ASSERT_TRUE(s.ready()) << s.error();
        s.set(kDelayMode, delayMode(c.mode)).set(kDelayTimeL, c.timeL).set(kDelayTimeR, c.timeR);
        s.set(kDelaySync, c.sync ? 1.0 : 0.0).set(kDelayFeedback, c.feedback).set(kDelayMix, mix);
        // Default patch: overlapping notes, held and released, over 1.5 s.
        const int keys[] = {48, 60, 64, 67, 71, 74};
        for (int i = 0; i < 6; ++i) s.noteOn(2000 + 9000 * i, keys[i], 0.5f + 0.1f * static_cast<float>(i % 4));
        for (int i = 0; i < 6; ++i) s.noteOff(20000 + 9000 * i, keys[i]);
        s.render(s.frames(1.5));
        left = s.left();
        right = s.right();
    };
    std::vector<float> referenceL, referenceR;
    play(cases[0], 0.0, referenceL, referenceR);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> left, right;
        play(c, 0.0, left, right);
        EXPECT_TRUE(left == referenceL);
        EXPECT_TRUE(right == referenceR);
    }
    // The same with the echoes mixed in differs, or the comparison proves nothing.
    std::vector<float> left, right;
    play(cases[2], 1.0, left, right);
    EXPECT_FALSE(left == referenceL);
    EXPECT_FALSE(right == referenceR);
}

namespace {

bool isDenormal(float v) { return v != 0.0f && std::fabs(v) < 1.17549435e-38f; }

const double kHostRates[] = {44100.0, 48000.0, 96000.0, 192000.0};

std::string rateName(const testing::TestParamInfo<double>& info) { return format("%.0fHz", info.param); }

// A loud, wide chord at full velocity on the default patch, released after
// 0.15 s so that the effects' tails decay within the render.
void loudChord(Session& s) {
    const int keys[] = {24, 48, 60, 67, 96};
    for (int i = 0; i < 5; ++i) s.noteOn(100 + 500 * i, keys[i], 1.0f).noteOff(s.frames(0.15), keys[i]);
}

class PerformanceAudioAtRate : public testing::TestWithParam<double> {};

} // namespace

// Chorus and phaser over a grid of their three controls, followed by the
// delay at full mix and feedback: the output stays finite and free of
// denormals at every host rate (at the higher rates the chorus' centre delay
// alone is longer than a line made for 48 kHz holds), and bounded.
//
// The bound is the design's, not the clipper's ceiling times two (1.41): the
// chorus can add its wet signal to twice the dry one, and the phaser's
// feedback of 0.9 lifts a tone on one of its resonances by up to
// (1 + 1 / (1 - 0.9)) / 2 = 5.5; at 96 kHz and above full resonance takes
// a chord like this one past 4 while it is held. The delay's taps first leave
// 0 after 0.2 s, so within the render they add no more than part of one echo.
TEST_P(PerformanceAudioAtRate, ModulationEffectsStayFiniteAndBounded) {
    const double rate = GetParam();
    Session s(rate);
    ASSERT_TRUE(s.ready()) << s.error();
    const double grid[] = {0.0, 0.5, 1.0};
    std::string line = format("%.0f Hz:", rate);
    float peak = 0.0f;
    for (const ModFx mode : {kChorus, kPhaser}) {
        float modePeak = 0.0f;
        std::string loudest;
        for (double depth : grid) {
            for (double speed : grid) {
                for (double mix : grid) {
                    const std::string name = format("%s depth %.1f rate %.1f mix|resonance %.1f",
                                                    mode == kChorus ? "chorus" : "phaser", depth, speed, mix);
                    s.restart();
                    s.set(kModFxMode, mode).set(kModFxDepth, depth).set(kModFxRate, speed).set(kModFxMix, mix);
                    s.set(kDelayMix, 1.0).set(kDelayFeedback, 1.0);
                    loudChord(s);
                    s.render(s.frames(0.3));
                    bool clean = true;
                    float settingPeak = 0.0f;
                    for (const std::vector<float>* channel : {&s.left(), &s.right()})
                        for (float v : *channel) {
                            if (!std::isfinite(v) || isDenormal(v)) clean = false;
                            if (std::isfinite(v)) settingPeak = std::max(settingPeak, std::fabs(v));
                        }
                    EXPECT_TRUE(clean) << name << ": NaN, Inf or a denormal in the output";
                    EXPECT_GT(settingPeak, 0.05f) << name << ": silent, which proves nothing";
                    EXPECT_LT(settingPeak, 8.0f) << name;
                    if (settingPeak > modePeak) modePeak = settingPeak, loudest = name;
                }
            }
        }
        line += format(" largest peak %.4f (%s);", double(modePeak), loudest.c_str());
        peak = std::max(peak, modePeak);
    }
    report(line);
}

// The chorus mixes its wet signal into the right channel only: at
// "Mix|Resonance" 0 (and the delay at "Mix" 0) both channels are the same,
// whatever its depth and rate; mixed in, it changes the right channel and
// leaves the left alone.
TEST_P(PerformanceAudioAtRate, ChorusAtMixZeroIsTransparent) {
    const double rate = GetParam();
    struct Case {
        double depth, speed;
    };
    const Case cases[] = {{0.0, 0.0}, {0.5, 0.5}, {1.0, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(format("depth %.1f rate %.1f", c.depth, c.speed));
        std::vector<float> dry;
        for (const double mix : {0.0, 1.0}) {
            // A fresh instance each time: a reactivated one resumes its own
            // frame count, which shifts every note against the first render.
            Session s(rate);
            ASSERT_TRUE(s.ready()) << s.error();
            s.set(kModFxMode, kChorus).set(kModFxDepth, c.depth).set(kModFxRate, c.speed).set(kModFxMix, mix);
            s.set(kDelayMix, 0.0);
            loudChord(s);
            s.render(s.frames(0.3));
            ASSERT_GT(audio::energyDb(s.left()), 0.0) << "silent, which proves nothing";
            if (mix == 0.0) {
                EXPECT_TRUE(s.left() == s.right());
                dry = s.left();
            } else {
                EXPECT_TRUE(s.left() == dry) << "the chorus touched the left channel";
                EXPECT_FALSE(s.right() == dry) << "the chorus mix changes nothing";
            }
        }
    }
}

// The chorus LFO runs at its rate at every host rate. Its triangle sweeps the
// delay up and down at a constant speed, so a held tone comes out of the wet
// path a little flat while the delay grows and a little sharp while it
// shrinks (about 2 % either way at full depth); the moments the pitch flips
// are the triangle's corners, half a period apart. At "Rate" 0 (0.3 Hz) the
// period is 3.33 s; twelve seconds hold seven corners.
class ChorusLfoAtRate : public testing::TestWithParam<double> {};

TEST_P(ChorusLfoAtRate, KeepsItsRate) {
    const double rate = GetParam();
    Session s(rate);
    ASSERT_TRUE(s.ready()) << s.error();
    organ(s);
    s.set(kModFxMode, kChorus).set(kModFxDepth, 1.0).set(kModFxRate, 0.0).set(kModFxMix, 1.0);
    s.set(kDelayMix, 0.0);
    s.noteOn(0, 69, 0.8f);
    s.render(s.frames(12.0));
    // right = 2 x dry + wet at mix 1, and the left channel is the dry signal.
    std::vector<float> wet(s.left().size());
    for (std::size_t i = 0; i < wet.size(); ++i) wet[i] = s.right()[i] - 2.0f * s.left()[i];
    const std::vector<audio::CycleFrequency> cycles =
        audio::cycleFrequencies(audio::risingCrossings(wet, 0.1f * peakOf(wet)), rate);
    ASSERT_GT(cycles.size(), 1000u);
    // Where the cycle frequency crosses the tone's own: a corner.
    const double tone = audio::keyFrequency(69);
    std::vector<double> corners;
    for (std::size_t i = 1; i < cycles.size(); ++i) {
        const double a = cycles[i - 1].frequency - tone, b = cycles[i].frequency - tone;
        if (cycles[i].time < s.frames(0.5) || (a < 0.0) == (b < 0.0)) continue;
        const double t = cycles[i - 1].time + (cycles[i].time - cycles[i - 1].time) * a / (a - b);
        // One crossing per corner: a cycle or two of jitter around the flip counts once.
        if (corners.empty() || t - corners.back() > s.frames(0.5)) corners.push_back(t);
    }
    ASSERT_GE(corners.size(), 6u);
    // Least-squares slope of corner time over corner number: half a period.
    const double n = static_cast<double>(corners.size());
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (std::size_t k = 0; k < corners.size(); ++k) {
        const double x = static_cast<double>(k), y = corners[k] / rate;
        sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    const double halfPeriod = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double measured = 1.0 / (2.0 * halfPeriod);
    const double error = (measured - 0.3) / 0.3;
    report(format("%.0f Hz: chorus LFO at \"Rate\" 0 measured %.5f Hz (%+.3f %%) over %zu corners", rate, measured,
                  100.0 * error, corners.size()));
    EXPECT_LT(std::fabs(error), 5e-4);
}

INSTANTIATE_TEST_SUITE_P(PerformanceAudio, PerformanceAudioAtRate, testing::ValuesIn(kHostRates), rateName);
INSTANTIATE_TEST_SUITE_P(PerformanceAudio, ChorusLfoAtRate, testing::Values(44100.0, 48000.0, 96000.0, 192000.0, 384000.0),
                         rateName);
