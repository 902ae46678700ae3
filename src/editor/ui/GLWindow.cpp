/*
 * Puts an OpenGL drawing surface into an existing X window as a child window with its own GLX
 * context. create() settles on a framebuffer configuration by relaxing the requested format step
 * by step, then builds colormap, X window, GLX window and context under one error trap. The
 * destructor releases whichever of those exist, so it also cleans up a half-built object. Drawing
 * is meant to be bracketed: save() stacks the context current at that moment, makeCurrent() binds
 * this one, and restore() puts the earlier one back.
 */
#include "editor/ui/GLWindow.h"

#include "editor/ui/OpenGLView.h"
#include "editor/ui/X11ErrorTrap.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <vector>

namespace ambrel::ui {

namespace {

// The first configuration for the attributes whose visual is plain true
// colour of the screen's depth (a 32-bit visual would need compositing).
GLXFBConfig chooseConfig(Display* display, const std::vector<int>& attributes) {
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, XDefaultScreen(display), attributes.data(), &count);
    if (!configs) return nullptr;
    GLXFBConfig chosen = nullptr;
    for (int i = 0; i < count && !chosen; ++i) {
        XVisualInfo* vi = glXGetVisualFromFBConfig(display, configs[i]);
        if (vi && vi->depth == XDefaultDepth(display, XDefaultScreen(display))) chosen = configs[i];
        if (vi) XFree(vi);
    }
    // With no visual of the screen's depth, the first match is taken, so the window's depth can
    // differ from its parent's.
    if (!chosen && count > 0) chosen = configs[0];
    // Frees only the array; the chosen handle stays valid.
    XFree(configs);
    return chosen;
}

// Sizes are minimums to GLX, so a configuration with more bits can match. The list is name/value
// pairs and must end in 0.
std::vector<int> attributesFor(int depth, int stencil, bool multisample) {
    std::vector<int> a = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                          GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                          GLX_DOUBLEBUFFER, True, GLX_DEPTH_SIZE, depth, GLX_STENCIL_SIZE, stencil};
    if (multisample) {
        a.insert(a.end(), {GLX_SAMPLE_BUFFERS, 1, GLX_SAMPLES, 4});
    }
    a.push_back(0); // None
    return a;
}

} // namespace

std::unique_ptr<GLWindow> GLWindow::create(Display* display, unsigned long parent, int x, int y, int width,
                                           int height, const PixelFormat* format) {
    if (!display) return nullptr;
    int glxMajor = 0, glxMinor = 0;
    // Framebuffer configurations and glXCreateWindow arrived with GLX 1.3, so 1.2 is refused.
    if (!glXQueryVersion(display, &glxMajor, &glxMinor) || glxMajor < 1 || (glxMajor == 1 && glxMinor < 3))
        return nullptr;
    PixelFormat plain;
    const PixelFormat& f = format ? *format : plain;
    const bool wantsMultisample = (f.flags & PixelFormat::kMultiSample) != 0;
    const int stencil = static_cast<int>(f.stencilBufferSize);

    // The asked depth first, then smaller ones the server is likelier to have;
    // multisampled first when asked, then plain.
    GLXFBConfig config = nullptr;
    bool multisampled = false;
    std::vector<int> depths = {static_cast<int>(f.depthBufferSize), 24, 16, 0};
    for (int pass = wantsMultisample ? 0 : 1; pass < 2 && !config; ++pass) {
        for (int depth : depths) {
            // Never goes above the request: asking for 16 tries 16, skips 24, then tries 16 and 0.
            // The stencil size is not relaxed.
            if (depth > static_cast<int>(f.depthBufferSize)) continue;
            config = chooseConfig(display, attributesFor(depth, stencil, pass == 0));
            if (config) {
                multisampled = pass == 0;
                break;
            }
        }
    }
    if (!config) return nullptr;
    XVisualInfo* vi = glXGetVisualFromFBConfig(display, config);
    if (!vi) return nullptr;

    std::unique_ptr<GLWindow> gl(new GLWindow);
    gl->display = display;
    gl->multisampled = multisampled;
    // X rejects windows of zero width or height.
    gl->w = std::max(width, 1);
    gl->h = std::max(height, 1);
    // Xlib's default error handler ends the process, so the requests below need the trap. Being
    // declared after gl, it would be destroyed first on return.
    X11ErrorTrap trap(display);
    gl->colormap = XCreateColormap(display, XDefaultRootWindow(display), vi->visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.colormap = gl->colormap;
    // Without an explicit border pixel and colormap, a visual unlike the parent's makes
    // XCreateWindow fail with BadMatch.
    attributes.border_pixel = 0;
    attributes.background_pixmap = 0;
    // Exposure only: pointer events go on to the frame's window.
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    gl->xWindow = XCreateWindow(display, parent, x, y, static_cast<unsigned>(gl->w), static_cast<unsigned>(gl->h), 0,
                                vi->depth, InputOutput, vi->visual,
                                CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &attributes);
    XFree(vi);
    gl->glxWindow = glXCreateWindow(display, config, gl->xWindow, nullptr);
    gl->context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
    // Falls back to an indirect context when a direct one is not given.
    if (!gl->context) gl->context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, False);
    if (trap.failed() || !gl->context) {
        gl.reset(); // frees what exists while the trap still catches the errors of what does not
        return nullptr;
    }
    XMapWindow(display, gl->xWindow);
    return gl;
}

GLWindow::~GLWindow() {
    if (!display) return;
    if (context) {
        // A context that is still current is only marked for destruction, so it is released first.
        if (glXGetCurrentContext() == context) glXMakeContextCurrent(display, 0, 0, nullptr);
        glXDestroyContext(display, context);
    }
    if (glxWindow) glXDestroyWindow(display, glxWindow);
    if (xWindow) XDestroyWindow(display, xWindow);
    if (colormap) XFreeColormap(display, colormap);
    // Nothing here waits for a reply, so the queued requests are pushed out now.
    XFlush(display);
}

void GLWindow::setBounds(int x, int y, int width, int height) {
    w = std::max(width, 1);
    h = std::max(height, 1);
    XMoveResizeWindow(display, xWindow, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    // The GL side must see the new size before the next frame.
    XSync(display, False);
}

// Also records when nothing is current; restore() then releases instead of rebinding.
void GLWindow::save() {
    saved.push_back({glXGetCurrentDisplay(), glXGetCurrentDrawable(), glXGetCurrentReadDrawable(),
                     glXGetCurrentContext()});
}

// Pairs nest, last saved first restored; a call without a matching save() does nothing.
void GLWindow::restore() {
    if (saved.empty()) return;
    SavedContext s = saved.back();
    saved.pop_back();
    if (s.context && s.display)
        glXMakeContextCurrent(s.display, s.draw, s.read, s.context);
    else if (glXGetCurrentContext())
        glXMakeContextCurrent(glXGetCurrentDisplay() ? glXGetCurrentDisplay() : display, 0, 0, nullptr);
}

bool GLWindow::makeCurrent() { return glXMakeContextCurrent(display, glxWindow, glxWindow, context) == True; }

void GLWindow::swapBuffers() { glXSwapBuffers(display, glxWindow); }

} // namespace ambrel::ui
