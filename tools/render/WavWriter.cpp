/*
 * Collects stereo blocks in an interleaved buffer and passes them to libsndfile in large pieces. A
 * caller writes blocks and then calls close(), which flushes the rest and reports errors; the
 * destructor only releases the handle and does not write frames still buffered.
 */
#include "WavWriter.h"

#include "ToolError.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace ambrel::render {

WavWriter::WavWriter(PendingFile& file, std::int32_t sampleRate, std::int32_t maxFrames)
    : file_(file), interleaved_(2 * static_cast<std::size_t>(std::max(maxFrames, kBufferFrames)))
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const int fd = file_.releaseDescriptor();
    sndfile_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (sndfile_ == nullptr) {
        ::close(fd);
        throw ToolError("cannot write \"" + file_.target().string() + "\": " + sf_strerror(nullptr), kExitFailure);
    }
}

WavWriter::~WavWriter()
{
    if (sndfile_ != nullptr)
        sf_close(sndfile_);
}

void WavWriter::write(std::span<const float> left, std::span<const float> right)
{
    const std::size_t frames = left.size();
    // With a 16384-frame buffer and blocks of 512, 32 blocks fill it exactly and the 33rd flushes
    // first.
    if (2 * (bufferedFrames_ + frames) > interleaved_.size())
        flush();
    float* out = interleaved_.data() + 2 * bufferedFrames_;
    for (std::size_t i = 0; i < frames; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
    bufferedFrames_ += frames;
}

void WavWriter::flush()
{
    const auto count = static_cast<sf_count_t>(bufferedFrames_);
    // Reset before writing, so a later flush() does not submit the same frames again after a
    // failure.
    bufferedFrames_ = 0;
    if (count > 0 && sf_writef_float(sndfile_, interleaved_.data(), count) != count)
        throw ToolError("cannot write \"" + file_.target().string() + "\": " + sf_strerror(sndfile_), kExitFailure);
}

void WavWriter::close()
{
    flush();
    SNDFILE* sndfile = sndfile_;
    // Cleared before sf_close, so the destructor cannot close the handle a second time if this
    // throws.
    sndfile_ = nullptr;
    if (sf_close(sndfile) != 0)
        throw ToolError("cannot write \"" + file_.target().string() + "\": " + sf_strerror(nullptr), kExitFailure);
}
} // namespace ambrel::render
