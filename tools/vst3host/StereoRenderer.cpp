/*
 * Drives an audio processor block by block through one reused ProcessData. Callers queue events
 * and parameter changes beforehand; process fills in the time information, makes the call, empties
 * the inputs and advances the clock. Audio and output changes stay readable until the next block.
 */
#include "StereoRenderer.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace ambrel::host {

using Steinberg::int32;
using Steinberg::int64;
using Steinberg::tresult;
namespace Vst = Steinberg::Vst;

namespace {

// Counts only time this thread spends on a CPU, so waiting and work on other threads are left out.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int64 monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

StereoRenderer::StereoRenderer(Vst::IAudioProcessor& processor, const Vst::ProcessSetup& setup, Capacity capacity)
    : processor_(processor),
      left_(static_cast<std::size_t>(std::max(setup.maxSamplesPerBlock, 1)), 0.0f),
      right_(static_cast<std::size_t>(std::max(setup.maxSamplesPerBlock, 1)), 0.0f),
      events_(EventList::create(capacity.events)),
      inputChanges_(ParameterChanges::create(capacity.parameters, capacity.pointsPerParameter)),
      outputChanges_(ParameterChanges::create(capacity.parameters, capacity.pointsPerParameter))
{
    // The bus keeps raw pointers into both vectors, so they must not be resized afterwards.
    channels_[0] = left_.data();
    channels_[1] = right_.data();
    outputBus_.numChannels = 2;
    outputBus_.channelBuffers32 = channels_;

    context_.state = kTransportState;
    context_.sampleRate = setup.sampleRate;
    context_.tempo = 120.0;
    context_.timeSigNumerator = 4;
    context_.timeSigDenominator = 4;

    data_.processMode = setup.processMode;
    data_.symbolicSampleSize = setup.symbolicSampleSize;
    data_.numInputs = 0;
    data_.inputs = nullptr;
    data_.outputEvents = nullptr;
}

// Takes effect at the next block, and process advances from there. The sample position is not
// changed.
void StereoRenderer::setTransport(double tempo, double projectTimeMusic)
{
    context_.tempo = tempo;
    context_.projectTimeMusic = projectTimeMusic;
}

tresult StereoRenderer::process(int32 frames)
{
    if (frames < 0 || frames > maxBlockSize())
        return Steinberg::kInvalidArgument;

    context_.projectTimeSamples = position_;
    context_.continousTimeSamples = position_;
    context_.systemTime = monotonicNanoseconds();
    if (context_.timeSigNumerator > 0 && context_.timeSigDenominator > 0) {
        // In 6/8 a bar is 6 * 4 / 8 = 3 quarter notes, so position 7.5 lies in the bar that starts
        // at 6.
        const double quartersPerBar = context_.timeSigNumerator * 4.0 / context_.timeSigDenominator;
        context_.barPositionMusic = std::floor(context_.projectTimeMusic / quartersPerBar) * quartersPerBar;
    }

    outputBus_.silenceFlags = 0;
    // Cleared before the call and not after it, so the caller can read what the plug-in reported.
    outputChanges_->clear();
    data_.numSamples = frames;
    data_.numOutputs = outputEnabled_ ? 1 : 0;
    data_.outputs = outputEnabled_ ? &outputBus_ : nullptr;
    data_.inputParameterChanges = inputChanges_;
    data_.outputParameterChanges = outputChanges_;
    data_.inputEvents = events_;
    data_.processContext = contextEnabled_ ? &context_ : nullptr;

    const double cpuBefore = threadCpuSeconds();
    const tresult result = processor_.process(data_);
    cpuSeconds_ += threadCpuSeconds() - cpuBefore;

    // Inputs are dropped even when the call fails, so they are not sent again with the next block.
    events_->clear();
    inputChanges_->clear();
    lastFrames_ = frames;
    position_ += frames;
    // Converts frames to quarter notes: 24000 frames at 120 bpm and 48000 Hz add 1.0.
    if (context_.sampleRate > 0.0)
        context_.projectTimeMusic += frames * context_.tempo / (60.0 * context_.sampleRate);
    return result;
}

} // namespace ambrel::host
