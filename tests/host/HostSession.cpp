/*
 * Plays a queue of notes and parameter points through one plug-in instance and collects its stereo
 * output. Events wait in one list under absolute frames; render() cuts the time line into blocks,
 * gives each block its events as offsets from the block's start and appends what comes out. The
 * anchor pair, a frame and its musical position, is reset by start() and moved at every loop wrap.
 * If loading or starting fails there is no renderer, so ready() must hold before render().
 */
#include "host/HostSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace ambrel::host {

using namespace Steinberg;
using namespace Steinberg::Vst;

HostSession::HostSession(const char* bundle, double rate, int32 block, std::optional<Transport> transport)
    : rate_(rate), block_(block), transport_(transport) {
    module_ = Module::load(bundle, error_);
    if (!module_) return;
    plugin_ = PluginInstance::create(module_, "Ambrel Synth no UI", error_);
    if (plugin_) start();
}

// At 120 BPM and 48000 Hz this is 120 / 2880000, so a quarter note lasts 24000 frames.
double HostSession::quarterNotesPerFrame() const {
    return (transport_ ? transport_->tempo : 120.0) / (60.0 * rate_);
}

int64 HostSession::frames(double seconds) const { return std::llround(seconds * rate_); }

HostSession& HostSession::automate(int64 frame, ParamID tag, double normalized) {
    scheduled_.push_back({frame, Kind::kParameter, 0, 0.0f, tag, normalized});
    return *this;
}

HostSession& HostSession::noteOn(int64 frame, int key, float velocity) {
    scheduled_.push_back({frame, Kind::kNoteOn, key, velocity, 0, 0.0});
    return *this;
}

HostSession& HostSession::noteOff(int64 frame, int key) {
    scheduled_.push_back({frame, Kind::kNoteOff, key, 0.0f, 0, 0.0});
    return *this;
}

const std::vector<float>& HostSession::render(int64 count) {
    // Stability matters: points for one parameter at the same frame keep the order of the calls.
    std::stable_sort(scheduled_.begin(), scheduled_.end(),
                     [](const Scheduled& a, const Scheduled& b) { return a.frame < b.frame; });
    const double qn = quarterNotesPerFrame();
    const int64 end = renderer_->position() + count;
    while (renderer_->position() < end) {
        const int64 start = renderer_->position();
        int64 n = std::min<int64>(block_, end - start);
        int64 toLoopEnd = 0;
        if (transport_) {
            // Computed from the anchor instead of summed block by block, so rounding errors do not
            // build up.
            const double music = anchorMusic_ + static_cast<double>(start - anchorFrame_) * qn;
            // The loop end's frame, fixed once per pass from where the pass
            // began (as a host counts its loop in samples), so that the
            // block size does not move it.
            if (transport_->looping() && anchorMusic_ < transport_->loopEnd)
                toLoopEnd = anchorFrame_ + std::llround((transport_->loopEnd - anchorMusic_) / qn) - start;
            // With a loop 0 to 1.75 at 24000 frames per quarter, the wrap is at frame 42000; the
            // 256-frame block starting at 41984 is cut to 16.
            if (toLoopEnd > 0 && toLoopEnd < n) n = toLoopEnd;
            renderer_->setTransport(transport_->tempo, music);
        }
        for (const Scheduled& s : scheduled_) {
            // Played entries stay in the list and are skipped here, as is anything scheduled
            // before the current position.
            if (s.frame < start || s.frame >= start + n) continue;
            const auto offset = static_cast<int32>(s.frame - start);
            const auto key = static_cast<int16>(s.key);
            if (s.kind == Kind::kNoteOn) renderer_->events().addNoteOn(offset, key, s.velocity);
            if (s.kind == Kind::kNoteOff) renderer_->events().addNoteOff(offset, key);
            if (s.kind == Kind::kParameter) renderer_->inputChanges().add(s.tag, offset, s.value);
        }
        EXPECT_EQ(renderer_->process(static_cast<int32>(n)), kResultOk);
        left_.insert(left_.end(), renderer_->left().begin(), renderer_->left().end());
        right_.insert(right_.end(), renderer_->right().begin(), renderer_->right().end());
        // Without a wrap ahead toLoopEnd is 0 and cannot equal n, which is at least 1.
        if (transport_ && toLoopEnd == n) {
            anchorFrame_ = start + n;
            anchorMusic_ = transport_->loopStart;
        }
    }
    return left_;
}

void HostSession::restart() {
    // The renderer works on the plug-in's processor, so it goes before processing stops.
    renderer_.reset();
    plugin_->stopProcessing();
    scheduled_.clear();
    start();
}

void HostSession::start() {
    left_.clear();
    right_.clear();
    anchorFrame_ = 0;
    anchorMusic_ = transport_ ? transport_->start : 0.0;
    const ProcessSetup setup{kRealtime, kSample32, block_, rate_};
    // A failure leaves the renderer null, which ready() reports.
    if (!plugin_->startProcessing(setup, error_)) return;
    renderer_ = std::make_unique<StereoRenderer>(plugin_->processor(), setup);
    if (transport_ && transport_->looping()) {
        renderer_->context().state |= ProcessContext::kCycleActive;
        renderer_->context().cycleStartMusic = transport_->loopStart;
        renderer_->context().cycleEndMusic = transport_->loopEnd;
    }
}

} // namespace ambrel::host
