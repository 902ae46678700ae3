#pragma once

// A small DSSI host for one synthesizer plug-in of another project, the peer
// the benchmarks compare the engine with: loaded from its shared object,
// instantiated at one rate, its control inputs at the defaults its port hints
// give, its audio outputs (up to two) rendered into buffers of our own, notes
// sent as sequencer events on the block's frames. Only the plug-in's DSSI and
// LADSPA interface is used.

#include <dssi.h>

#include <string>
#include <vector>

namespace Steinberg::Vst::AmbrelSynth::bench {

// Where Debian's package puts the peer's plug-in.
inline constexpr const char* kPeerPlugin = "/usr/lib/dssi/amsynth_dssi.so";

class PeerSynth {
public:
    // Loads the first synthesizer in `path` and instantiates it at `rate`,
    // activated. On failure ok() is false and error() says why.
    PeerSynth(const std::string& path, unsigned long rate, unsigned long maxFrames);
    ~PeerSynth();
    PeerSynth(const PeerSynth&) = delete;
    PeerSynth& operator=(const PeerSynth&) = delete;

    bool ok() const { return handle != nullptr; }
    const std::string& error() const { return failure; }
    std::string name() const;

    // A note-on (velocity > 0) or note-off (velocity 0) on `frame` of the next block.
    void note(int key, int velocity, unsigned frame);
    // Renders `frames` (at most maxFrames) into left() and right().
    void render(unsigned long frames);

    const float* left() const { return leftOut.data(); }
    const float* right() const { return rightOut.data(); }

    // The control inputs as "name = value" lines.
    std::string describeControls() const;

private:
    static constexpr unsigned long kMaxEvents = 64;
    void* library = nullptr;
    const DSSI_Descriptor* descriptor = nullptr;
    void* handle = nullptr;
    std::string failure;
    std::vector<float> controls;  // one per port; only control ports are connected to theirs
    std::vector<float> leftOut, rightOut, spareOut, silentIn;
    snd_seq_event_t events[kMaxEvents] = {};
    unsigned long eventCount = 0;
    bool activated = false;
};

} // namespace Steinberg::Vst::AmbrelSynth::bench
