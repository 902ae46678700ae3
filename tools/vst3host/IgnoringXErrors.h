#pragma once

#include <X11/Xlib.h>

namespace ambrel::host {

// Windows of other clients (the plug-in's) can disappear between finding and
// asking about them. The default handler would end the process on the
// resulting BadWindow, so errors are dropped while the host looks at them. The
// handler is process-wide: the previous one is back once the replies are in,
// and nothing else runs in between (the host is single-threaded).
class IgnoringXErrors {
public:
    explicit IgnoringXErrors(Display* display) : display_(display), previous_(XSetErrorHandler(ignore)) {}
    ~IgnoringXErrors()
    {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    IgnoringXErrors(const IgnoringXErrors&) = delete;
    IgnoringXErrors& operator=(const IgnoringXErrors&) = delete;

private:
    static int ignore(Display*, XErrorEvent*) { return 0; }

    Display* display_;
    XErrorHandler previous_;
};

} // namespace ambrel::host
