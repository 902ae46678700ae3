// The cost of the parameter caches' ramp diagnostics inside process: every
// float parameter of both tables (52) follows a host ramp that crosses every
// internal block start, so each 256-frame host block makes 52 lines. Three
// ways of handling them, in one binary so that the ratios come from one run:
//
//   queue         the component as built: records into its queue, its writer
//                 thread formats and writes them (standard error on /dev/null)
//   compiled out  the caches without a queue, whose delivery loop is built
//                 without any diagnostic code
//   line writes   what process used to do: each line formatted and written
//                 with its own write() to /dev/null on the rendering thread
//
// Each variant runs with idle voices and with a held four-note chord.

#include "plugin/Processor.h"
#include "vst3host/EventList.h"
#include "vst3host/ParameterChanges.h"

#include "params/DiagnosticQueue.h"
#include "params/DiagnosticWriter.h"
#include "params/ParamTables.h"

#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace Steinberg::Vst::AmbrelSynth {
namespace {

constexpr int32 kHostBlock = 256;

enum Variant { kQueue, kCompiledOut, kLineWrites };

std::vector<ParamID> floatTags() {
    std::vector<ParamID> tags;
    for (const ProcessorInfo* table : {&polySynthInfo(), &performanceInfo()})
        for (const auto& module : table->modules)
            for (const auto& row : module.params)
                if (row.type == ParamInfo::kFloat) tags.push_back(makeTag(table->id, module.id, row.id));
    return tags;
}

// Standard error on /dev/null while the object lives.
class QuietStderr {
public:
    QuietStderr() : devNull(::open("/dev/null", O_WRONLY)), saved(::dup(STDERR_FILENO)) {
        ::dup2(devNull, STDERR_FILENO);
    }
    ~QuietStderr() {
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        ::close(devNull);
    }
    int fd() const { return devNull; }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int devNull;
    int saved;
};

void BM_ComponentWithRampDiagnostics(benchmark::State& state) {
    const auto variant = static_cast<Variant>(state.range(0));
    const bool chord = state.range(1) != 0;
    const std::vector<ParamID> tags = floatTags();

    QuietStderr quiet;
    HostApplication host;
    auto* component = new Processor();
    component->initialize(static_cast<IHostApplication*>(&host));
    ProcessSetup setup{kRealtime, kSample32, kHostBlock, 48000.0};
    component->setupProcessing(setup);
    component->setActive(true);
    component->setProcessing(true);

    DiagnosticQueue direct;  // the line-writes variant drains it after every block
    for (int32 id : {kSynthesisProcessorId, kPerformanceProcessorId}) {
        if (variant == kCompiledOut) component->cache(id).setDiagnostics(nullptr);
        if (variant == kLineWrites) component->cache(id).setDiagnostics(&direct);
    }

    std::vector<float> left(kHostBlock), right(kHostBlock);
    float* channels[2] = {left.data(), right.data()};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    auto changes = ambrel::host::ParameterChanges::create(96, 64);
    auto events = ambrel::host::EventList::create(16);
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = kHostBlock;
    data.numOutputs = 1;
    data.outputs = &bus;
    data.inputParameterChanges = changes;

    if (chord) {
        for (int16 key : {60, 64, 67, 72}) events->addNoteOn(0, key, 0.8f);
        data.inputEvents = events;
        component->process(data);
        data.inputEvents = nullptr;
    }

    DiagnosticRecord records[64];
    char line[kMaxDiagnosticLine];
    int64_t block = 0;
    for (auto _ : state) {
        // Points inside the block on both sides of its start, new every block:
        // each parameter is interpolated at every internal block start.
        changes->clear();
        for (size_t p = 0; p < tags.size(); ++p) {
            const double phase = static_cast<double>((block * 7 + static_cast<int64_t>(p) * 5) % 64) / 64.0;
            changes->add(tags[p], 64, 0.2 + 0.6 * phase);
            changes->add(tags[p], 192, 0.8 - 0.6 * phase);
        }
        component->process(data);
        if (variant == kLineWrites) {
            for (uint32_t n; (n = direct.pop(records, 64)) > 0;)
                for (uint32_t i = 0; i < n; ++i) {
                    const size_t length = formatDiagnostic(records[i], line, sizeof line);
                    benchmark::DoNotOptimize(::write(quiet.fd(), line, length));
                }
        }
        ++block;
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    const char* names[] = {"queue", "compiled out", "line writes"};
    state.SetLabel(std::string(names[variant]) + (chord ? ", chord" : ", idle voices") + ", " +
                   std::to_string(tags.size()) + " ramps");
    state.counters["dropped"] = static_cast<double>(component->diagnostics().dropped());

    component->setProcessing(false);
    component->setActive(false);
    component->terminate();
    component->release();
}
BENCHMARK(BM_ComponentWithRampDiagnostics)
    ->ArgsProduct({{kCompiledOut, kQueue, kLineWrites}, {0, 1}})
    ->ArgNames({"variant", "chord"});

} // namespace
} // namespace Steinberg::Vst::AmbrelSynth
