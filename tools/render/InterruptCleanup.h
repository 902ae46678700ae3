#pragma once

// Removes the tool's unfinished files when it is interrupted. SIGINT and SIGTERM
// (and SIGHUP) unlink every registered path, then end the process by the same
// signal, so the caller still sees how it ended. The handler only reads fixed
// slots and calls unlink(), sigaction() and raise(), which are safe in a signal
// handler.

namespace ambrel::render {

// Installs the handlers once; later calls do nothing.
void installInterruptCleanup();

// Registers a path to be removed on interruption. Answers a slot to pass to
// forgetOnInterrupt, or -1 when every slot is taken or the path is too long (the
// file is then not removed on interruption, but everything else works).
int removeOnInterrupt(const char* path);

// The path of this slot is no longer removed; -1 is ignored.
void forgetOnInterrupt(int slot);

} // namespace ambrel::render
