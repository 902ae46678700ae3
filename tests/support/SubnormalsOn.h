#pragma once

#include <xmmintrin.h>

// Clears flush-to-zero and denormals-are-zero while it lives, so that a test
// sees what the code computes on its own, whatever mode the test runner left;
// the caller's mode comes back when it goes.
class SubnormalsOn {
public:
    SubnormalsOn() : saved(_mm_getcsr()) { _mm_setcsr(saved & ~(0x8000u | 0x0040u)); }
    ~SubnormalsOn() { _mm_setcsr(saved); }
    SubnormalsOn(const SubnormalsOn&) = delete;
    SubnormalsOn& operator=(const SubnormalsOn&) = delete;

private:
    unsigned saved;
};
