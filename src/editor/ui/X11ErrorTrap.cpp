#include "editor/ui/X11ErrorTrap.h"

#include <X11/Xlib.h>

namespace ambrel::ui {

namespace {
// Errors seen while a trap is installed. The UI runs on the host's one UI
// thread, so a plain flag does.
bool errorSeen = false;
int recordError(Display*, XErrorEvent*) {
    errorSeen = true;
    return 0;
}
using Handler = int (*)(Display*, XErrorEvent*);
// The handler a trap replaced (traps do not nest: one request sequence at a time).
Handler previous = nullptr;
} // namespace

X11ErrorTrap::X11ErrorTrap(Display* d) : display(d) {
    XSync(display, False); // earlier errors belong to the previous handler
    errorSeen = false;
    previous = XSetErrorHandler(recordError);
}

X11ErrorTrap::~X11ErrorTrap() {
    XSync(display, False);
    XSetErrorHandler(previous);
    previous = nullptr;
}

bool X11ErrorTrap::failed() {
    XSync(display, False);
    return errorSeen;
}

} // namespace ambrel::ui
