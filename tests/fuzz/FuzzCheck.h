#pragma once

// A property a fuzz input broke: say which, then abort so that libFuzzer keeps
// the input as a crash artifact.

#include <cstdio>
#include <cstdlib>

#define AMBREL_FUZZ_CHECK(condition)                                                                      \
    do {                                                                                                 \
        if (!(condition)) {                                                                              \
            std::fprintf(stderr, "%s:%d: fuzz property failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                                \
        }                                                                                                \
    } while (false)
