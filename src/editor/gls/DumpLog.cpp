/*
 * Prints one labelled line and flushes it, so it isn't left waiting in the stdout buffer.
 */
#include "editor/gls/DumpLog.h"

#include <cstdio>

void dumpLog(const char* title, const char* text) {
    std::printf("%s: %s\n", title, text);
    std::fflush(stdout);
}
