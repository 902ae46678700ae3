#pragma once

#include <cstdint>

namespace ambrel::render {

// A progress bar on standard error, drawn only when standard error is a
// terminal and the render is longer than one second of audio. Redraws only when
// the shown percentage changes, and erases itself when done or destroyed, so
// that a following message starts on a clean line.
class ProgressBar {
public:
    ProgressBar(std::int64_t totalFrames, double sampleRate);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(std::int64_t framesDone);
    void finish();

private:
    std::int64_t totalFrames_;
    int shownPercent_ = -1;
    bool enabled_ = false;
};

} // namespace ambrel::render
