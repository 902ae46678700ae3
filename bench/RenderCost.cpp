// Renders a fixed length of audio for an instruction count: bench/instructions
// runs this under callgrind, collecting inside renderCounted() alone, so that
// building the instance is left out. The playing is the peer benchmark's: keys
// struck at the start and held, 48 kHz, 256-frame blocks.
//
//   ambrel_render_cost default|heavy|one|idle|idle-full|idle-phaser|peer [--seconds=S]
//
// default, heavy: the engine with that patch and the four keys; one: the
// default patch with one key (60); idle: the default patch, no key at all;
// idle-full: the same with every stage run in full on silence (what idle
// saves); idle-phaser: no key, the phaser and the delay on; peer: the peer's
// DSSI plug-in, its default patch, the four keys (only in builds that found
// the DSSI headers).

#include "BenchPatches.h"
#include "engine/DenormalGuard.h"
#if AMBREL_WITH_PEER
#include "PeerSynth.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Steinberg::Vst::AmbrelSynth;
using namespace Steinberg::Vst::AmbrelSynth::bench;

namespace {

volatile float sink = 0.0f;

template <class Render>
[[gnu::noinline]] void renderCounted(Render& render, int64_t blocks) {
    for (int64_t b = 0; b < blocks; ++b) sink = render();
}

int usage() {
    std::fprintf(stderr, "usage: ambrel_render_cost default|heavy|one|idle|idle-full|idle-phaser|peer [--seconds=S]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    double seconds = 2.0;
    for (int i = 2; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) != 0) return usage();
        seconds = std::atof(argv[i] + 10);
        if (!(seconds > 0.0)) return usage();
    }
    const auto blocks = static_cast<int64_t>(seconds * kHostRate / kFrames + 0.5);
    DenormalGuard denormals;

    if (mode == "peer") {
#if AMBREL_WITH_PEER
        PeerSynth peer(kPeerPlugin, static_cast<unsigned long>(kHostRate), kFrames);
        if (!peer.ok()) {
            std::fprintf(stderr, "ambrel_render_cost: %s\n", peer.error().c_str());
            return 1;
        }
        for (int key : kKeys) peer.note(key, kVelocity, 0);
        auto render = [&] {
            peer.render(kFrames);
            return peer.left()[kFrames - 1];
        };
        renderCounted(render, blocks);
#else
        std::fprintf(stderr, "ambrel_render_cost: built without the DSSI headers, no peer\n");
        return 1;
#endif
    } else {
        int keys = 0;
        Patch patch = Patch::kDefault;
        Effects effects = Effects::kCheapest;
        if (mode == "default") {
            keys = 4;
        } else if (mode == "heavy") {
            keys = 4;
            patch = Patch::kHeavy;
            effects = Effects::kChorus;
        } else if (mode == "one") {
            keys = 1;
        } else if (mode == "idle-phaser") {
            effects = Effects::kPhaser;
        } else if (mode != "idle" && mode != "idle-full") {
            return usage();
        }
        EngineRun run(patch, effects);
        if (mode == "idle-full") run.engine().setSkipsSilence(false);
        // "one" holds 60, the third of the four keys: strike() takes them in order.
        if (keys == 1) {
            run.engine().receiveMidiNoteOn(0, kKeys[2], kVelocity, 0);
        } else {
            run.strike(keys);
        }
        auto render = [&] {
            run.render();
            return run.left()[kFrames - 1];
        };
        renderCounted(render, blocks);
    }
    std::printf("%s: %lld blocks, %.6f s of audio\n", mode.c_str(), static_cast<long long>(blocks),
                static_cast<double>(blocks) * kFrames / kHostRate);
    return 0;
}
