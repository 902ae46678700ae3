// Process-wide set-up of the editor tests: one X connection with OpenGL (GLX)
// initialised stays open from the first test to the end of the process, and
// the atoms of the XEmbed protocol exist on the server.
//
// Mesa loads its OpenGL driver for the first connection that uses GLX and
// unloads it when the last such connection closes, which the editors do every
// time they close. The driver keeps process-lifetime state on the heap; once
// it is unloaded the leak check at exit can no longer name the driver's
// frames, so that state cannot be told apart from a leak of the plug-in. With
// this connection open the driver stays loaded and every report names its
// library.
//
// A fresh virtual server knows no XEmbed atoms until some client interns them;
// on a desktop the session's programs have long done so, and hosts that embed
// by that protocol only look the atoms up. They are interned here, as the
// desktop would have them, before any host starts.

#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool, ...) that clash with its names.
#include <GL/glx.h>
#include <X11/Xlib.h>

namespace {

class GlDriverKeptLoaded : public ::testing::Environment {
public:
    void SetUp() override
    {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr)
            return; // the tests that need the display report it themselves
        // Asking for frame buffer configurations makes the GLX vendor library
        // set up the screen, which loads the driver.
        int count = 0;
        GLXFBConfig* configs = glXGetFBConfigs(display_, XDefaultScreen(display_), &count);
        if (configs != nullptr)
            XFree(configs);
        XInternAtom(display_, "_XEMBED", False);
        XInternAtom(display_, "_XEMBED_INFO", False);
        XSync(display_, False);
    }
    // No TearDown: closing the connection would unload the driver before the
    // leak check. The pointer stays reachable in this object until exit.

private:
    Display* display_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new GlDriverKeptLoaded());

} // namespace
