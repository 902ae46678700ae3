#pragma once

#include "engine/SynthBase.h"

#include <cstdint>
#include <vector>

namespace Steinberg::Vst::AmbrelSynth::testing {

// A synthesis processor that records the notes it is given (with the absolute
// engine frame they were due at). It renders a constant level that steps up by
// `stepPerNote` at the sample of every note-on, so that rendered audio shows
// exactly where each note landed.
class RecordingSynth : public SynthBase {
public:
    struct Note {
        bool on;
        int note;
        float velocity;
        int offset;
        uint64_t frame;  // block start + offset
    };

    explicit RecordingSynth(const ParamCache& cache, float renderLevel = 0.0f)
        : SynthBase(cache), level(renderLevel) {}

    void noteOn(int note, float velocity, int offset) override {
        notes.push_back({true, note, velocity, offset, blockStart + static_cast<uint64_t>(offset)});
        steps.push_back(2 * offset);  // the synthesis rate is twice the engine's
    }
    void noteOff(int note, int offset) override {
        notes.push_back({false, note, 0.0f, offset, blockStart + static_cast<uint64_t>(offset)});
    }
    void audioProcess(Buffer*, int, Buffer* outputs, int, Context context) override {
        float* out = outputs[0].data();
        size_t next = 0;
        for (int64_t i = 0; i < outputs[0].frames(); ++i) {
            while (next < steps.size() && steps[next] <= i) {
                level += stepPerNote;
                ++next;
            }
            out[i] = level;
        }
        steps.clear();
        lastContext = context;
        blockStart += 256;
        ++blocks;
    }
    void parameterChanged(int, int, float) override {}
    void discreteParameterChanged(int, int, int) override {}

    // Deliveries happen before audioProcess, so blockStart is the current block.
    uint64_t blockStart = 0;
    int blocks = 0;
    float level;
    float stepPerNote = 0.0f;
    std::vector<int> steps;
    Context lastContext{};
    std::vector<Note> notes;
};

} // namespace Steinberg::Vst::AmbrelSynth::testing
