/*
 * Draws the bar as one line that starts with a carriage return, so each redraw overwrites the
 * last. update() turns the frame count into a percentage and compares it with shownPercent_, where
 * -1 means that nothing is on screen. finish() resets it to -1, which makes the destructor's
 * second call harmless.
 */
#include "ProgressBar.h"

#include <unistd.h>

#include <cstdio>

namespace ambrel::render {

namespace {

constexpr int kWidth = 40;

// Gives up quietly when a write fails, so a lost terminal does not stop the render.
void writeAll(const char* text, int length)
{
    while (length > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, static_cast<std::size_t>(length));
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<int>(written);
    }
}

} // namespace

ProgressBar::ProgressBar(std::int64_t totalFrames, double sampleRate)
    : totalFrames_(totalFrames), enabled_(isatty(STDERR_FILENO) == 1 && static_cast<double>(totalFrames) > sampleRate)
{
}

ProgressBar::~ProgressBar()
{
    finish();
}

void ProgressBar::update(std::int64_t framesDone)
{
    if (!enabled_ || totalFrames_ <= 0)
        return;
    const int percent = static_cast<int>(framesDone * 100 / totalFrames_);
    if (percent == shownPercent_)
        return;
    shownPercent_ = percent;
    char line[kWidth + 32];
    int length = std::snprintf(line, sizeof line, "\rrendering [");
    // Integer division rounds down: 37 percent fills 37 * 40 / 100 = 14 cells.
    const int filled = percent * kWidth / 100;
    for (int i = 0; i < kWidth; ++i)
        line[length++] = i < filled ? '#' : '.';
    length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length), "] %3d%%", percent);
    writeAll(line, length);
}

void ProgressBar::finish()
{
    if (!enabled_ || shownPercent_ < 0)
        return;
    static constexpr char kErase[] = "\r\033[K";
    writeAll(kErase, sizeof kErase - 1);
    shownPercent_ = -1;
}

} // namespace ambrel::render
