/*
 * Keeps an OpenGL child window in step with a view's place in the frame and runs the view's GL
 * callbacks in the right context. The window is made when the view is attached to an open frame
 * and goes away on removal; in between, size and zoom changes move it. Each callback runs between
 * lockContext() and unlockContext(), so the context that was current before comes back afterwards.
 * invalid() merely sets a flag, which renderIfDirty() later turns into a drawing call.
 */
#include "editor/ui/OpenGLView.h"

#include "editor/ui/Colors.h"
#include "editor/ui/Frame.h"
#include "editor/ui/GLWindow.h"

#include <cairo.h>
#include <cmath>

namespace ambrel::ui {

namespace {
// The child window's device rectangle inside the frame's window.
struct DeviceBounds {
    int x, y, width, height;
};
DeviceBounds deviceBounds(const Rect& frameRect, double zoom) {
    // The edges are rounded, not the size, so that views sharing an edge also share it in pixels.
    // At zoom 1.5, edges 10.4 and 20.8 become 16 and 31, a width of 15, and a neighbour starting
    // at 20.8 begins at 31.
    int x0 = static_cast<int>(std::lround(frameRect.left * zoom));
    int y0 = static_cast<int>(std::lround(frameRect.top * zoom));
    int x1 = static_cast<int>(std::lround(frameRect.right * zoom));
    int y1 = static_cast<int>(std::lround(frameRect.bottom * zoom));
    // X11 refuses windows of zero width or height, hence at least one pixel.
    return {x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
}
} // namespace

OpenGLView::OpenGLView(const Rect& r) : View(r) {}

OpenGLView::~OpenGLView() {
    // Normally gone with removed(); a view destroyed while shown still lets
    // go of its window (its own callbacks can no longer run here).
    platform.reset();
}

bool OpenGLView::hasPlatformView() const { return platform != nullptr; }

unsigned long OpenGLView::platformWindow() const { return platform ? platform->window() : 0; }

// Each call that returns true needs one unlockContext(), as the saved contexts form a stack.
bool OpenGLView::lockContext() {
    if (!platform) return false;
    platform->save();
    return true;
}

void OpenGLView::makeContextCurrent() {
    if (platform) platform->makeCurrent();
}

void OpenGLView::unlockContext() {
    if (platform) platform->restore();
}

void OpenGLView::swapBuffers() {
    if (platform) platform->swapBuffers();
}

Rect OpenGLView::backingRect() const {
    if (platform) return {0, 0, static_cast<double>(platform->width()), static_cast<double>(platform->height())};
    // Without a window this gives the size one would get, at zoom 1 when there is no frame either.
    const Frame* frame = getFrame();
    const double zoom = frame ? frame->getZoom() : 1.0;
    DeviceBounds b = deviceBounds(frameRect(), zoom);
    return {0, 0, static_cast<double>(b.width), static_cast<double>(b.height)};
}

void OpenGLView::invalid() {
    needsRedraw = true;
    setDirty(false); // the child window covers the area; the Cairo side has nothing to repaint
}

void OpenGLView::draw(cairo_t* cr) {
    // Under the child window; seen only for a moment before it maps.
    const Rect& r = getViewSize();
    setSourceColor(cr, palette::kGLClear);
    cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
    cairo_fill(cr);
}

void OpenGLView::attached(ViewContainer* newParent) {
    View::attached(newParent);
    Frame* frame = getFrame();
    if (frame && frame->isOpen()) createPlatform();
}

void OpenGLView::removed() {
    // Goes first, while the frame can still be reached to unregister the view.
    destroyPlatform();
    View::removed();
}

void OpenGLView::zoomChanged() {
    if (!platform) return;
    Frame* frame = getFrame();
    DeviceBounds b = deviceBounds(frameRect(), frame ? frame->getZoom() : 1.0);
    // The window is resized before the size callback runs, because backingRect() takes its size
    // from the window.
    platform->setBounds(b.x, b.y, b.width, b.height);
    if (lockContext()) {
        makeContextCurrent();
        platformOpenGLViewSizeChanged();
        unlockContext();
    }
    needsRedraw = true;
}

void OpenGLView::setViewSize(const Rect& newSize) {
    View::setViewSize(newSize);
    zoomChanged();
}

void OpenGLView::renderIfDirty() {
    // A hidden view keeps its flag and is drawn once it is visible again.
    if (!platform || !needsRedraw || !isVisible()) return;
    // Cleared before drawing, so that an invalid() from within drawOpenGL() asks for another pass
    // and is not lost.
    needsRedraw = false;
    if (!lockContext()) return;
    makeContextCurrent();
    drawOpenGL(Rect{0, 0, static_cast<double>(platform->width()), static_cast<double>(platform->height())});
    unlockContext();
}

void OpenGLView::createPlatform() {
    if (platform) return;
    Frame* frame = getFrame();
    if (!frame || !frame->isOpen()) return;
    DeviceBounds b = deviceBounds(frameRect(), frame->getZoom());
    platform = GLWindow::create(frame->getDisplay(), frame->getWindow(), b.x, b.y, b.width, b.height, getPixelFormat());
    if (!platform) return;
    // The frame learns of the view once the window exists; a failed creation leaves nothing to
    // undo.
    frame->registerOpenGLView(this);
    if (lockContext()) {
        makeContextCurrent();
        platformOpenGLViewCreated();
        platformOpenGLViewSizeChanged();
        unlockContext();
    }
    needsRedraw = true;
}

void OpenGLView::destroyPlatform() {
    if (!platform) return;
    if (lockContext()) {
        makeContextCurrent();
        // The context is still current here, so the view can release its GL objects before the
        // window and context go.
        platformOpenGLViewWillDestroy();
        unlockContext();
    }
    if (Frame* frame = getFrame()) frame->unregisterOpenGLView(this);
    platform.reset();
}

} // namespace ambrel::ui
