/*
 * Runs the OpenGL life cycle around a derived view's drawing: context set-up, viewport tracking
 * and the frame itself. The size stored on a size change decides in each later frame whether
 * drawGlow is told to draw.
 */
#include "editor/GlowViewFrame.h"

#include "editor/AmbrelGlowDraw.h"

#include <GL/gl.h>
#include <GL/glext.h>

namespace VSTGUI {

const ambrel::ui::PixelFormat* GlowViewFrame::getPixelFormat() {
    static const ambrel::ui::PixelFormat format{32, 0, 4, ambrel::ui::PixelFormat::kMultiSample};
    return &format;
}

void GlowViewFrame::platformOpenGLViewCreated() {
    // Without the lock nothing is loaded; with it, the context must be current before any GL call,
    // and the unlock below has to match.
    if (!lockContext()) return;
    makeContextCurrent();
    glClearColor(36.0f / 255.0f, 13.0f / 255.0f, 1.0f / 255.0f, 0.0f);
    AmbrelGlowDraw::loadShaders();
    unlockContext();
}

void GlowViewFrame::platformOpenGLViewSizeChanged() {
    const ambrel::ui::Rect backing = backingRect();
    const auto width = static_cast<int32_t>(backing.width());
    const auto height = static_cast<int32_t>(backing.height());
    glViewport(0, 0, width, height);
    setViewportSize(width, height);
}

void GlowViewFrame::setViewportSize(int32_t width, int32_t height) {
    viewportWidth = width;
    viewportHeight = height;
}

void GlowViewFrame::drawOpenGL(const ambrel::ui::Rect&) {
    const bool empty = viewportWidth <= 0 || viewportHeight <= 0;
    // The renderer gets its size before drawGlow runs, so shapes use the current viewport.
    if (!empty) AmbrelGlowDraw::setSize(viewportWidth, viewportHeight);
    glClearColor(36.0f / 255.0f, 14.0f / 255.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawGlow(!empty);
    glFlush();
    swapBuffers();
}

void GlowViewFrame::enableGlowBlending() {
    glEnable(GL_POINT_SPRITE);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_PROGRAM_POINT_SIZE);
    glEnable(GL_BLEND);
    // Adding source to destination makes the result independent of drawing order.
    glBlendFunc(GL_ONE, GL_ONE);
    glDepthMask(GL_FALSE);
}

} // namespace VSTGUI
