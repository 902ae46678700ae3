#pragma once

// Writes "title: text" and a line end to standard output and flushes it.
// The toolkit reports program link logs through it.
void dumpLog(const char* title, const char* text);
