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
// The handler the outermost trap replaced; inner traps share it.
Handler previous = nullptr;
int depth = 0;
} // namespace

X11ErrorTrap::X11ErrorTrap(Display* d) : display(d) {
    XSync(display, False); // earlier errors belong to the previous handler
    outerErrors = errorSeen;
    errorSeen = false;
    if (depth++ == 0) previous = XSetErrorHandler(recordError);
}

X11ErrorTrap::~X11ErrorTrap() {
    XSync(display, False);
    if (--depth == 0) {
        XSetErrorHandler(previous);
        previous = nullptr;
        errorSeen = false;
    } else {
        errorSeen = errorSeen || outerErrors;
    }
}

bool X11ErrorTrap::failed() {
    XSync(display, False);
    return errorSeen;
}

} // namespace ambrel::ui
