#pragma once

#include <xmmintrin.h>

namespace Steinberg::Vst::AmbrelSynth {

// Sets flush-to-zero and denormals-are-zero for the lifetime of the guard and
// restores the caller's floating-point mode afterwards.
class DenormalGuard {
public:
    DenormalGuard() : saved(_mm_getcsr()) { _mm_setcsr(saved | kFlushToZero | kDenormalsAreZero); }
    ~DenormalGuard() { _mm_setcsr(saved); }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned saved;
};

} // namespace Steinberg::Vst::AmbrelSynth
