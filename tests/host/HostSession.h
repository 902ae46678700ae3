#pragma once

#include "vst3host/Module.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/StereoRenderer.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ambrel::host {

// The host's transport: tempo, the musical position of frame 0, and a loop
// cycle (none unless loopEnd > loopStart). Positions in quarter notes.
struct Transport {
    double tempo = 120.0;
    double start = 0.0;
    double loopStart = 0.0;
    double loopEnd = 0.0;
    bool looping() const { return loopEnd > loopStart; }
};

// One instance of the built bundle's "Ambrel Synth no UI" driven in host
// blocks of a fixed size, with notes and parameter points placed at absolute
// frames. With a transport the host plays: it sets the musical position of
// every block and, with a loop, ends a block at the loop end and carries on
// from the loop start, as hosts do. Without one the renderer's own context
// runs on (120 BPM from 0).
class HostSession {
public:
    HostSession(const char* bundle, double rate, Steinberg::int32 block, std::optional<Transport> transport);

    bool ready() const { return renderer_ != nullptr; }
    const std::string& error() const { return error_; }
    Steinberg::Vst::IEditController& controller() const { return plugin_->controller(); }
    double rate() const { return rate_; }
    double quarterNotesPerFrame() const;
    Steinberg::int64 frames(double seconds) const;

    // A whole component state (as a preset holds it), handed to the component
    // and the controller at once; the engine takes it at the next block.
    Steinberg::tresult loadState(std::span<const std::uint8_t> state) { return plugin_->setComponentState(state); }

    // A parameter value from the first block on (a point at its offset 0).
    HostSession& set(Steinberg::Vst::ParamID tag, double normalized) { return automate(0, tag, normalized); }
    HostSession& automate(Steinberg::int64 frame, Steinberg::Vst::ParamID tag, double normalized);
    HostSession& noteOn(Steinberg::int64 frame, int key, float velocity = 0.8f);
    HostSession& noteOff(Steinberg::int64 frame, int key);

    // Renders `count` more frames; left() and right() hold everything since
    // the (re)start. Answers left().
    const std::vector<float>& render(Steinberg::int64 count);
    const std::vector<float>& left() const { return left_; }
    const std::vector<float>& right() const { return right_; }

    // A fresh engine (deactivate, activate) at frame 0 with nothing scheduled
    // and nothing rendered; parameter values stay as they were.
    void restart();

private:
    enum class Kind { kNoteOn, kNoteOff, kParameter };
    struct Scheduled {
        Steinberg::int64 frame;
        Kind kind;
        int key;
        float velocity;
        Steinberg::Vst::ParamID tag;
        double value;
    };

    void start();

    double rate_;
    Steinberg::int32 block_;
    std::optional<Transport> transport_;
    std::string error_;
    std::shared_ptr<Module> module_;
    std::unique_ptr<PluginInstance> plugin_;
    std::unique_ptr<StereoRenderer> renderer_;
    std::vector<Scheduled> scheduled_;
    std::vector<float> left_;
    std::vector<float> right_;
    // The host frame at which the transport last (re)started and its position.
    Steinberg::int64 anchorFrame_ = 0;
    double anchorMusic_ = 0.0;
};

} // namespace ambrel::host
