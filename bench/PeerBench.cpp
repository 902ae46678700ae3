// The engine next to a peer: the same four held keys (48, 55, 60, 64 at
// velocity 100, struck at the start and held), the same length of audio, at
// 48 kHz in 256-frame blocks on one thread, through the peer's DSSI plug-in
// with its default patch and through the engine with its default and its
// heavy patch (see BenchPatches.h). Each repetition renders from a fresh
// instance; the repetitions of the three run interleaved in random order, so
// that a slower stretch of a shared machine hits all three alike. At the end
// it prints each one's real-time factor (seconds of audio per CPU second,
// median of the repetitions) and the engine's factors over the peer's.
//
//   ambrel_peer_bench [--seconds=S] [--peer=PATH] [--list-peer-controls] [benchmark flags]
//
// Pin it to one core (taskset -c N) for figures worth comparing.

#include "BenchPatches.h"
#include "PeerSynth.h"
#include "engine/DenormalGuard.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace Steinberg::Vst::AmbrelSynth;
using namespace Steinberg::Vst::AmbrelSynth::bench;

namespace {

double seconds = 10.0;
std::string peerPath = kPeerPlugin;

int64_t blocksToRender() {
    return std::max<int64_t>(1, static_cast<int64_t>(seconds * kHostRate / kFrames + 0.5));
}

void setRealtime(benchmark::State& state) {
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / kHostRate,
                                                    benchmark::Counter::kIsRate);
}

void BM_PeerDefaultPatch(benchmark::State& state) {
    DenormalGuard denormals;  // as a host's audio thread runs a plug-in
    PeerSynth peer(peerPath, static_cast<unsigned long>(kHostRate), kFrames);
    if (!peer.ok()) {
        state.SkipWithError(peer.error().c_str());
        for (auto _ : state) {
        }
        return;
    }
    for (int key : kKeys) peer.note(key, kVelocity, 0);
    for (auto _ : state) {
        peer.render(kFrames);
        benchmark::DoNotOptimize(peer.left());
        benchmark::ClobberMemory();
    }
    setRealtime(state);
}

void renderEngine(benchmark::State& state, Patch patch) {
    DenormalGuard denormals;  // as the component renders
    EngineRun run(patch);
    run.strike();
    for (auto _ : state) {
        run.render();
        benchmark::DoNotOptimize(run.left());
        benchmark::ClobberMemory();
    }
    setRealtime(state);
}

void BM_AmbrelDefaultPatch(benchmark::State& state) { renderEngine(state, Patch::kDefault); }
void BM_AmbrelHeavyPatch(benchmark::State& state) { renderEngine(state, Patch::kHeavy); }

// The console's report, and the real-time factor of every repetition kept.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const auto it = run.counters.find("realtime");
            if (it != run.counters.end()) factors[run.run_name.function_name].push_back(it->second.value);
        }
    }

    // Median of the repetitions, 0 when there are none.
    double median(const std::string& name) const {
        const auto it = factors.find(name);
        if (it == factors.end() || it->second.empty()) return 0.0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }

    void printSummary() const {
        std::printf("\nReal-time factors over %.3g s of audio (median of the repetitions; min .. max):\n", seconds);
        for (const char* name : {"BM_PeerDefaultPatch", "BM_AmbrelDefaultPatch", "BM_AmbrelHeavyPatch"}) {
            const auto it = factors.find(name);
            if (it == factors.end() || it->second.empty()) {
                std::printf("  %-24s  not measured\n", name);
                continue;
            }
            const auto [lo, hi] = std::minmax_element(it->second.begin(), it->second.end());
            std::printf("  %-24s  %8.1fx  (%.1f .. %.1f, %zu runs)\n", name, median(name), *lo, *hi,
                        it->second.size());
        }
        const double peer = median("BM_PeerDefaultPatch");
        if (peer > 0.0) {
            std::printf("Engine over peer:\n");
            std::printf("  default patch  %.2fx\n", median("BM_AmbrelDefaultPatch") / peer);
            std::printf("  heavy patch    %.2fx\n", median("BM_AmbrelHeavyPatch") / peer);
        }
    }

private:
    std::map<std::string, std::vector<double>> factors;
};

bool startsWith(const char* arg, const char* prefix) { return std::strncmp(arg, prefix, std::strlen(prefix)) == 0; }

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    bool repetitionsGiven = false, interleavingGiven = false, listControls = false;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && startsWith(argv[i], "--seconds=")) {
            seconds = std::atof(argv[i] + std::strlen("--seconds="));
            if (!(seconds > 0.0)) {
                std::fprintf(stderr, "ambrel_peer_bench: --seconds takes a positive number\n");
                return 2;
            }
            continue;
        }
        if (i > 0 && startsWith(argv[i], "--peer=")) {
            peerPath = argv[i] + std::strlen("--peer=");
            continue;
        }
        if (i > 0 && std::strcmp(argv[i], "--list-peer-controls") == 0) {
            listControls = true;
            continue;
        }
        repetitionsGiven = repetitionsGiven || startsWith(argv[i], "--benchmark_repetitions");
        interleavingGiven = interleavingGiven || startsWith(argv[i], "--benchmark_enable_random_interleaving");
        args.push_back(argv[i]);
    }
    if (listControls) {
        PeerSynth peer(peerPath, static_cast<unsigned long>(kHostRate), kFrames);
        if (!peer.ok()) {
            std::fprintf(stderr, "%s\n", peer.error().c_str());
            return 1;
        }
        std::printf("%s\n%s", peer.name().c_str(), peer.describeControls().c_str());
        return 0;
    }
    static char repetitions[] = "--benchmark_repetitions=7";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    if (!repetitionsGiven) args.push_back(repetitions);
    if (!interleavingGiven) args.push_back(interleaving);
    args.push_back(nullptr);
    int count = static_cast<int>(args.size()) - 1;

    const int64_t blocks = blocksToRender();
    seconds = static_cast<double>(blocks) * kFrames / kHostRate;
    benchmark::RegisterBenchmark("BM_PeerDefaultPatch", BM_PeerDefaultPatch)->Iterations(blocks);
    benchmark::RegisterBenchmark("BM_AmbrelDefaultPatch", BM_AmbrelDefaultPatch)->Iterations(blocks);
    benchmark::RegisterBenchmark("BM_AmbrelHeavyPatch", BM_AmbrelHeavyPatch)->Iterations(blocks);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
