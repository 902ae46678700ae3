#pragma once

// A look at the X server's top-level windows from the outside, as a window
// manager or a user would see the program's window. Kept apart from the
// tests: Xlib's macros clash with GoogleTest's names.

#include <optional>
#include <string>

namespace ambrel::test {

struct WindowFacts {
    unsigned long id = 0;
    int width = 0;
    int height = 0;
    int children = 0;      // the editor's own windows inside it
    int distinctColours = 0; // in what the screen shows there (sampled)
    std::string resClass;  // WM_CLASS class
    bool fixedSize = false;  // minimum size = maximum size
};

// The mapped top-level window named `title` on $DISPLAY, if any.
std::optional<WindowFacts> findTopLevelWindow(const std::string& title);

// Asks the window to close as a window manager does (WM_DELETE_WINDOW).
bool askToClose(unsigned long window);

} // namespace ambrel::test
