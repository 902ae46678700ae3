#pragma once

#include "editor/ui/View.h"

#include <cstdint>
#include <memory>

namespace ambrel::ui {

// The frame buffer an OpenGL view asks for. The layer takes the closest the
// X server offers (multisampling when it has it, plain otherwise).
struct PixelFormat {
    enum Flags : uint32_t { kMultiSample = 1, kModernOpenGL = 2 };
    uint32_t depthBufferSize = 24;
    uint32_t stencilBufferSize = 0;
    uint32_t samples = 0;
    uint32_t flags = 0;
};

class GLWindow; // the X11 child window and GLX context (platform side)

// A view drawn with OpenGL in a child window of its own, with a GLX context
// of the legacy profile. The platform side exists while the view is attached
// to an open frame; the callbacks below tell the view about it.
class OpenGLView : public View {
public:
    explicit OpenGLView(const Rect& size);

    // Called with the view's context current (the layer saves and restores
    // whatever context was current around the call).
    virtual void drawOpenGL(const Rect& updateRect) = 0;
    virtual void platformOpenGLViewCreated() {}
    virtual void platformOpenGLViewWillDestroy() {}
    virtual void platformOpenGLViewSizeChanged() {}
    virtual const PixelFormat* getPixelFormat() { return nullptr; }

    // Platform access for the callbacks. lock saves the current context,
    // unlock restores it; makeContextCurrent makes this view's current.
    bool hasPlatformView() const;
    bool lockContext();
    void makeContextCurrent();
    void unlockContext();
    void swapBuffers();
    // The view's rectangle through the frame's transform (zoom), in device
    // pixels of the child window.
    Rect backingRect() const;

    void invalid() override;
    void draw(cairo_t* cr) override; // the child window covers the area
    void attached(ViewContainer* newParent) override;
    void removed() override;
    void zoomChanged() override;
    void setViewSize(const Rect& newSize) override;

    // Frame-side: draw now if invalidated (context made current around it).
    void renderIfDirty();
    bool needsRendering() const { return needsRedraw && platform != nullptr; }
    // The child window's XID (0 without a platform view).
    unsigned long platformWindow() const;

protected:
    ~OpenGLView() override;

private:
    std::unique_ptr<GLWindow> platform;
    bool needsRedraw = false;
    void createPlatform();
    void destroyPlatform();
};

} // namespace ambrel::ui
