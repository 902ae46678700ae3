#pragma once

#include "engine/PolySynthAudioEngine.h"
#include "params/DiagnosticQueue.h"
#include "params/DiagnosticWriter.h"
#include "params/ParamCache.h"
#include "plugin/AudioEffect.h"

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstevents.h"

#include <memory>

namespace Steinberg::Vst::AmbrelSynth {

// The audio processor component: buses, the two parameter caches, and while
// active the engine. Every host block is rendered in internal blocks of 256
// frames, notes reach the engine 256 frames after their host position, and
// the parameter caches are saved as the component state.
//
// While active the component runs one thread of its own besides the host's
// two: the writer of the caches' ramp diagnostics (DiagnosticWriter), started
// by setActive(true) and joined by setActive(false) or destruction, which
// puts on standard error what the audio thread queued (DiagnosticQueue).
class Processor : public AudioEffect {
public:
    static const FUID cid;
    static FUnknown* createInstance(void* context);

    static constexpr int32 kStateHeader = 65796;  // 0x00010104
    static constexpr int32 kStateEnd = -1;
    static constexpr int32 kBlockFrames = PolySynthAudioEngine::kBlockSize;
    static constexpr int32 kNoteDelay = kBlockFrames;
    static constexpr int32 kMaxQueueCursors = 256;

    Processor();
    ~Processor() override;

    tresult PLUGIN_API initialize(FUnknown* context) SMTG_OVERRIDE;
    tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                          int32 numOuts) SMTG_OVERRIDE;
    tresult PLUGIN_API setActive(TBool state) SMTG_OVERRIDE;
    tresult PLUGIN_API process(ProcessData& data) SMTG_OVERRIDE;
    tresult PLUGIN_API setState(IBStream* state) SMTG_OVERRIDE;
    tresult PLUGIN_API getState(IBStream* state) SMTG_OVERRIDE;

    // The engine while active, else null (for tests and tools in the same process).
    PolySynthAudioEngine* getEngine() const { return engine.get(); }
    ParamCache& cache(int32 processorId) { return *caches[processorId]; }
    uint64 getHostPosition() const { return hostPosition; }
    uint64 getEnginePosition() const { return enginePosition; }
    double getMusicPosition() const { return musicPosition; }
    // The caches' ramp diagnostics: the queue the audio thread fills, and the
    // writer thread (running while active) that writes them to standard error.
    const DiagnosticQueue& diagnostics() const { return diagnosticQueue; }
    bool diagnosticsWriterRunning() const { return diagnosticWriter.running(); }

private:
    struct BlockTiming {
        double sampleRate;
        double tempo;
        double ppqPerFrame;
        double cycleStart;
        double cycleEnd;
    };

    BlockTiming timingOf(const ProcessData& data);
    void readNoteEvents(IEventList* events, IParameterChanges* changes);
    void takeQueuePoints(IParameterChanges* changes, bool firstRender);
    void scheduleRemainingPoints(IParameterChanges* changes, bool rendered);
    void renderInternalBlock(const BlockTiming& timing);
    void copyOut(ProcessData& data, int32 destinationOffset, int32 frames);
    ParamCache* cacheForTag(ParamID tag, int32& moduleId, int32& paramId);
    void scheduleLastPoint(IParamValueQueue* queue, int32 moduleId, int32 paramId, ParamCache& target);

    using AlignedFloats = std::unique_ptr<float[], void (*)(void*)>;
    AlignedFloats outputL{nullptr, nullptr};
    AlignedFloats outputR{nullptr, nullptr};
    int32 framesLeft = 0;
    // The internal block the frames are copied from is +0 in both channels.
    bool renderedSilence = false;
    std::unique_ptr<PolySynthAudioEngine> engine;
    ParamCache synthesisCache;
    ParamCache performanceCache;
    ParamCache* caches[2];
    double musicPosition = 0.0;
    uint64 hostPosition = 0;
    uint64 enginePosition = 0;
    int32 queueCursors[kMaxQueueCursors] = {};
    DiagnosticQueue diagnosticQueue;
    DiagnosticWriter diagnosticWriter{diagnosticQueue};
};

// The same component, paired with the controller that has the editor.
class ProcessorWithUIController : public Processor {
public:
    static const FUID cid;
    static FUnknown* createInstance(void* context);
    ProcessorWithUIController();
};

} // namespace Steinberg::Vst::AmbrelSynth
