#pragma once

typedef struct _XDisplay Display;

namespace ambrel::ui {

// Catches the X errors of the requests made during its life on one
// connection (synchronously, with XSync) instead of letting Xlib's default
// handler end the process; the handler that was installed before is put back.
// Hosts share the process, so nothing is left installed. Traps may nest;
// the outermost one installs and restores.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the server to process the requests so far; true if any failed.
    bool failed();

private:
    Display* display;
    bool outerErrors = false; // what an enclosing trap had seen
};

} // namespace ambrel::ui
