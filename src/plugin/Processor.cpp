#include "plugin/Processor.h"

#include "engine/DenormalGuard.h"
#include "engine/HostLoop.h"
#include "params/ParamTables.h"
#include "plugin/Controller.h"
#include "plugin/PluginIds.h"

#include "base/source/fstreamer.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Steinberg::Vst::AmbrelSynth {

const FUID Processor::cid = ids::kProcessorNoUI.fuid();
const FUID ProcessorWithUIController::cid = ids::kProcessorWithUI.fuid();

namespace {
constexpr double kDefaultTempo = 120.0;
constexpr double kDefaultSampleRate = 48000.0;

bool usable(double x) { return std::isfinite(x) && x > 0.0; }

float* alignedBlock() {
    void* p = std::aligned_alloc(16, Processor::kBlockFrames * sizeof(float));
    if (!p) throw std::bad_alloc();
    std::memset(p, 0, Processor::kBlockFrames * sizeof(float));
    return static_cast<float*>(p);
}

// A host velocity 0..1 as the engine's 0..127 (NaN and out-of-range values limited).
int velocity127(float velocity) {
    if (!(velocity > 0.0f)) return 0;
    if (velocity > 1.0f) velocity = 1.0f;
    return static_cast<int>(velocity * 127.0f);
}

// A state value limited to its row's range (NaN becomes the default), as the
// bit pattern the value cell stores.
uint32 limitedBits(const ParamInfo& row, uint32 raw) {
    if (row.type == ParamInfo::kFloat) return std::bit_cast<uint32>(row.clampFloat(std::bit_cast<float>(raw)));
    return std::bit_cast<uint32>(row.clampInt(std::bit_cast<int32>(raw)));
}
} // namespace

FUnknown* Processor::createInstance(void*) { return static_cast<IAudioProcessor*>(new Processor()); }

FUnknown* ProcessorWithUIController::createInstance(void*) {
    return static_cast<IAudioProcessor*>(new ProcessorWithUIController());
}

ProcessorWithUIController::ProcessorWithUIController() { setControllerClass(ids::kControllerWithUI.fuid()); }

Processor::Processor()
    : synthesisCache(polySynthInfo()), performanceCache(performanceInfo()),
      caches{&synthesisCache, &performanceCache} {
    setControllerClass(Controller::cid);
    for (ParamCache* c : caches) c->setDiagnostics(&diagnosticQueue);
}

Processor::~Processor() = default;

tresult PLUGIN_API Processor::initialize(FUnknown* context) {
    const tresult result = AudioEffect::initialize(context);
    if (result != kResultOk) return result;
    // A second initialize without terminate must not add the buses twice.
    if (audioOutputs.empty()) addAudioOutput(STR16("Audio Output"), SpeakerArr::kStereo);
    if (eventInputs.empty()) addEventInput(STR16("Event Input"), 1);
    return result;
}

tresult PLUGIN_API Processor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                 SpeakerArrangement* outputs, int32 numOuts) {
    if (numIns != 0 || numOuts != 1 || !outputs || outputs[0] != SpeakerArr::kStereo) return kResultFalse;
    return AudioEffect::setBusArrangements(inputs, 0, outputs, 1);
}

tresult PLUGIN_API Processor::setActive(TBool state) {
    try {
        if (state && !engine) {
            auto created = std::make_unique<PolySynthAudioEngine>(synthesisCache, performanceCache);
            AlignedFloats left(alignedBlock(), std::free);
            AlignedFloats right(alignedBlock(), std::free);
            engine = std::move(created);
            synthesisCache.apply(engine->processor(kSynthesisProcessorId));
            performanceCache.apply(engine->processor(kPerformanceProcessorId));
            outputL = std::move(left);
            outputR = std::move(right);
            // The positions survive deactivation, and the engine was up to 255
            // frames ahead of the host: those frames of the old engine are gone,
            // so they are played as silence (the new blocks start zeroed). With
            // frames left at 0 instead, every later note would sound that many
            // frames early.
            framesLeft = static_cast<int32>(enginePosition - hostPosition);
            diagnosticWriter.start();
        } else if (!state && engine) {
            outputL.reset();
            outputR.reset();
            engine.reset();
            // No process runs now: the writer writes out what the last blocks
            // queued and ends.
            diagnosticWriter.stop();
        }
    } catch (...) {
        engine.reset();
        return kOutOfMemory;
    }
    return AudioEffect::setActive(state);
}

Processor::BlockTiming Processor::timingOf(const ProcessData& data) {
    BlockTiming t{};
    t.sampleRate = usable(processSetup.sampleRate) ? processSetup.sampleRate : kDefaultSampleRate;
    t.tempo = kDefaultTempo;
    t.cycleStart = -1.0;
    t.cycleEnd = -1.0;
    if (const ProcessContext* ctx = data.processContext) {
        if (usable(ctx->sampleRate)) t.sampleRate = ctx->sampleRate;
        if (usable(ctx->tempo)) t.tempo = ctx->tempo;
        const bool playing = (ctx->state & ProcessContext::kPlaying) != 0;
        if (playing && std::isfinite(ctx->projectTimeMusic)) musicPosition = ctx->projectTimeMusic;
        if (playing && (ctx->state & ProcessContext::kCycleActive) && std::isfinite(ctx->cycleStartMusic) &&
            std::isfinite(ctx->cycleEndMusic)) {
            t.cycleStart = ctx->cycleStartMusic;
            t.cycleEnd = ctx->cycleEndMusic;
        }
    }
    t.ppqPerFrame = t.tempo / (60.0 * t.sampleRate);
    return t;
}

void Processor::readNoteEvents(IEventList* events, IParameterChanges* changes) {
    if (!events) return;
    // Host notes go to the arpeggiator while "ARP" "Mode" is not "Off". The
    // mode's points reach the engine only at the internal block that starts
    // at or after them, but the notes of the whole host block are routed now:
    // each follows the mode as the host has set it at the note's own sample,
    // that is the last point of this block at or before it, else the value
    // from before this block (a point still waiting for its block counts).
    const ParamInfo* modeRow = performanceCache.info().find(param::arp::mode.moduleId, param::arp::mode.paramId);
    IParamValueQueue* modeQueue = nullptr;
    const int32 queues = changes ? changes->getParameterCount() : 0;
    for (int32 i = 0; i < queues && !modeQueue; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (queue && queue->getParameterId() == param::arp::mode.tag) modeQueue = queue;
    }
    int32 modeBefore = performanceCache.getInt(param::arp::mode);
    const ParamCache::ChangeRecord& pending = performanceCache.record(param::arp::mode.moduleId, param::arp::mode.paramId);
    if (modeRow && pending.changed) modeBefore = modeRow->toPlainInt(pending.value);
    const bool delivered = engine->router.arpeggiatorOn;

    const int32 count = events->getEventCount();
    for (int32 i = 0; i < count; ++i) {
        Event e{};
        if (events->getEvent(i, e) != kResultOk) continue;
        const int32 offset = std::max(e.sampleOffset, 0);
        const int64 time = static_cast<int64>(hostPosition) + offset + kNoteDelay;
        if (modeRow && (e.type == Event::kNoteOnEvent || e.type == Event::kNoteOffEvent)) {
            int32 mode = modeBefore;
            int32 latest = -1;
            const int32 points = modeQueue ? modeQueue->getPointCount() : 0;
            for (int32 k = 0; k < points; ++k) {
                int32 at = 0;
                ParamValue value = 0.0;
                if (modeQueue->getPoint(k, at, value) != kResultOk) continue;
                at = std::max(at, 0);
                if (at <= offset && at >= latest) latest = at, mode = modeRow->toPlainInt(value);
            }
            engine->router.arpeggiatorOn = mode != 0;
        }
        if (e.type == Event::kNoteOnEvent)
            engine->receiveMidiNoteOn(time, e.noteOn.pitch, velocity127(e.noteOn.velocity), 0);
        else if (e.type == Event::kNoteOffEvent)
            engine->receiveMidiNoteOff(time, e.noteOff.pitch, velocity127(e.noteOff.velocity), 0);
    }
    // From here on the flag is the performance processor's again, which sets
    // it when the mode reaches it.
    engine->router.arpeggiatorOn = delivered;
}

ParamCache* Processor::cacheForTag(ParamID tag, int32& moduleId, int32& paramId) {
    if (tag == kIgnoredTag) return nullptr;
    const int32 processorId = tagProcessor(tag);
    if (processorId != kSynthesisProcessorId && processorId != kPerformanceProcessorId) return nullptr;
    moduleId = tagModule(tag);
    paramId = tagParam(tag);
    const ParamInfo* row = caches[processorId]->info().find(moduleId, paramId);
    if (!row || row->type == ParamInfo::kNone) return nullptr;
    return caches[processorId];
}

void Processor::takeQueuePoints(IParameterChanges* changes, bool firstRender) {
    if (!changes) return;
    const int32 count = std::min(changes->getParameterCount(), kMaxQueueCursors);
    for (int32 i = 0; i < count; ++i) {
        if (firstRender) queueCursors[i] = 0;
        IParamValueQueue* queue = changes->getParameterData(i);
        if (!queue) continue;
        int32 moduleId = 0, paramId = 0;
        ParamCache* target = cacheForTag(queue->getParameterId(), moduleId, paramId);
        if (!target) continue;
        const int32 points = queue->getPointCount();
        while (queueCursors[i] < points) {
            if (target->pendingAtOrAfter(moduleId, paramId, enginePosition)) break;
            int32 offset = 0;
            ParamValue value = 0.0;
            if (queue->getPoint(queueCursors[i], offset, value) != kResultOk) break;
            target->scheduleChange(moduleId, paramId, hostPosition + static_cast<uint64>(std::max(offset, 0)), value);
            ++queueCursors[i];
        }
    }
}

void Processor::scheduleLastPoint(IParamValueQueue* queue, int32 moduleId, int32 paramId, ParamCache& target) {
    const int32 points = queue->getPointCount();
    if (points < 1) return;
    int32 offset = 0;
    ParamValue value = 0.0;
    if (queue->getPoint(points - 1, offset, value) != kResultOk) return;
    target.scheduleChange(moduleId, paramId, hostPosition + static_cast<uint64>(std::max(offset, 0)), value);
}

void Processor::scheduleRemainingPoints(IParameterChanges* changes, bool rendered) {
    if (!changes) return;
    const int32 count = changes->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (!queue) continue;
        int32 moduleId = 0, paramId = 0;
        ParamCache* target = cacheForTag(queue->getParameterId(), moduleId, paramId);
        if (!target) continue;
        // Queues past the cursor table were never read before a render: only
        // their last point is taken.
        const bool tracked = i < kMaxQueueCursors;
        if (!rendered) {
            if (tracked) queueCursors[i] = 0;
            scheduleLastPoint(queue, moduleId, paramId, *target);
        } else if (!tracked || queueCursors[i] < queue->getPointCount()) {
            scheduleLastPoint(queue, moduleId, paramId, *target);
        }
    }
}

void Processor::renderInternalBlock(const BlockTiming& timing) {
    synthesisCache.process(engine->processor(kSynthesisProcessorId), enginePosition);
    performanceCache.process(engine->processor(kPerformanceProcessorId), enginePosition);
    Context ctx;
    ctx.sampleRate = timing.sampleRate;
    ctx.tempo = timing.tempo;
    // The block runs up to 255 frames ahead of the host; where the host's loop
    // ends before or inside it, its frames take their position from the loop
    // start, as the host will play them.
    const LoopedPosition at =
        loopedPosition(musicPosition, static_cast<int64>(enginePosition - hostPosition), kBlockFrames,
                       timing.ppqPerFrame, timing.cycleStart, timing.cycleEnd);
    ctx.ppqPosition = at.ppq;
    ctx.ppqPerSample = timing.ppqPerFrame;
    ctx.cycleStart = timing.cycleStart;
    ctx.cycleEnd = timing.cycleEnd;
    ctx.loopRestart = at.restart;
    float* outputs[2] = {outputL.get(), outputR.get()};
    engine->process(nullptr, outputs, kBlockFrames, enginePosition, ctx);
    renderedSilence = engine->lastBlockSilent();
    framesLeft = kBlockFrames;
    enginePosition += kBlockFrames;
}

void Processor::copyOut(ProcessData& data, int32 destinationOffset, int32 frames) {
    if (data.numOutputs < 1 || !data.outputs || data.symbolicSampleSize != kSample32) return;
    AudioBusBuffers& bus = data.outputs[0];
    if (!bus.channelBuffers32) return;
    const int32 source = kBlockFrames - framesLeft;
    const float* rendered[2] = {outputL.get(), outputR.get()};
    for (int32 ch = 0; ch < bus.numChannels; ++ch) {
        float* dst = bus.channelBuffers32[ch];
        if (!dst) continue;
        if (ch < 2)
            std::memcpy(dst + destinationOffset, rendered[ch] + source, static_cast<size_t>(frames) * sizeof(float));
        else
            std::memset(dst + destinationOffset, 0, static_cast<size_t>(frames) * sizeof(float));
    }
}

tresult PLUGIN_API Processor::process(ProcessData& data) {
    DenormalGuard denormals;
    try {
        if (!engine) return kResultOk;
        const BlockTiming timing = timingOf(data);
        readNoteEvents(data.inputEvents, data.inputParameterChanges);

        // Blocks are rendered even without an output bus, so the engine stays in
        // step with the host position and later notes keep their timing.
        const int32 frames = std::max(data.numSamples, 0);
        int32 remaining = frames;
        bool rendered = false;
        bool silent = true;
        while (remaining > 0) {
            if (framesLeft == 0) {
                takeQueuePoints(data.inputParameterChanges, !rendered);
                renderInternalBlock(timing);
                rendered = true;
            }
            const int32 n = std::min(framesLeft, remaining);
            copyOut(data, frames - remaining, n);
            silent = silent && renderedSilence;
            framesLeft -= n;
            remaining -= n;
        }
        // A host block made of silence only says so, and the host may skip
        // what follows; its samples are written all the same.
        if (data.numOutputs > 0 && data.outputs && data.symbolicSampleSize == kSample32 &&
            data.outputs[0].channelBuffers32) {
            AudioBusBuffers& bus = data.outputs[0];
            const int32 channels = std::clamp(bus.numChannels, 0, 64);
            bus.silenceFlags = frames > 0 && silent ? (channels == 64 ? ~uint64{0} : (uint64{1} << channels) - 1) : 0;
        }
        scheduleRemainingPoints(data.inputParameterChanges, rendered);
        hostPosition += static_cast<uint64>(frames);
        musicPosition += frames * timing.ppqPerFrame;
    } catch (...) {
        // Nothing below throws in practice; no exception may reach the host.
    }
    return kResultOk;
}

tresult PLUGIN_API Processor::getState(IBStream* state) {
    if (!state) return kResultFalse;
    IBStreamer s(state, kLittleEndian);
    bool ok = s.writeInt32(kStateHeader);
    for (ParamCache* c : caches) {
        const ProcessorInfo& table = c->info();
        for (const auto& module : table.modules) {
            for (const auto& row : module.params) {
                ok = ok && s.writeInt32(table.id) && s.writeInt32(module.id) && s.writeInt32(row.id) &&
                     s.writeInt32(row.type);
                if (row.type == ParamInfo::kFloat)
                    ok = ok && s.writeFloat(c->getFloat(module.id, row.id));
                else if (row.type == ParamInfo::kInt)
                    ok = ok && s.writeInt32(c->getInt(module.id, row.id));
            }
        }
    }
    ok = ok && s.writeInt32(kStateEnd);
    return ok ? kResultOk : kResultFalse;
}

tresult PLUGIN_API Processor::setState(IBStream* state) {
    if (!state) return kResultFalse;
    try {
        IBStreamer s(state, kLittleEndian);
        int32 header = 0;
        if (!s.readInt32(header) || header != kStateHeader) return kResultFalse;
        for (;;) {
            int32 processorId = 0, moduleId = 0, paramId = 0, type = 0;
            if (!s.readInt32(processorId)) return kResultFalse;
            if (processorId == kStateEnd) return kResultOk;
            if (!s.readInt32(moduleId) || !s.readInt32(paramId) || !s.readInt32(type)) return kResultFalse;
            uint32 raw = 0;
            if (type == ParamInfo::kFloat || type == ParamInfo::kInt) {
                if (!s.readInt32u(raw)) return kResultFalse;
            } else {
                continue;  // an entry without a value
            }
            // Entries naming no row of the tables, or of another type than their
            // row, are read and skipped.
            const ProcessorInfo* table = processorInfo(processorId);
            const ParamInfo* row = table ? table->find(moduleId, paramId) : nullptr;
            if (!row || row->type != type) continue;
            caches[processorId]->storeFromState(moduleId, paramId, limitedBits(*row, raw));
        }
    } catch (...) {
        return kResultFalse;
    }
}

} // namespace Steinberg::Vst::AmbrelSynth
