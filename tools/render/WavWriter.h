#pragma once

#include "PendingFile.h"

#include <cstdint>
#include <span>
#include <vector>

struct sf_private_tag;

namespace ambrel::render {

// Writes a stereo 32-bit float WAV file through libsndfile into a PendingFile.
// Frames are interleaved into a buffer of at least kBufferFrames frames that is
// handed to libsndfile when full, so small blocks do not cost one system call
// each. The buffer is sized at construction: write() does not allocate.
class WavWriter {
public:
    static constexpr std::int32_t kBufferFrames = 16384;

    WavWriter(PendingFile& file, std::int32_t sampleRate, std::int32_t maxFrames);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Appends left.size() frames (at most maxFrames); both channels have the same length.
    void write(std::span<const float> left, std::span<const float> right);
    // Writes what is buffered, finishes the header and closes the file; throws
    // ToolError on failure.
    void close();

private:
    void flush();

    PendingFile& file_;
    sf_private_tag* sndfile_ = nullptr;
    std::vector<float> interleaved_;
    std::size_t bufferedFrames_ = 0;
};

} // namespace ambrel::render
