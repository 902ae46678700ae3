#include "editor/GlowViewFrame.h"

#include "editor/AmbrelGlowDraw.h"

#include <GL/gl.h>
#include <GL/glext.h>

namespace VSTGUI {

const ambrel::ui::PixelFormat* glowViewPixelFormat() {
    static const ambrel::ui::PixelFormat format{32, 0, 4, ambrel::ui::PixelFormat::kMultiSample};
    return &format;
}

void glowViewContextCreated(ambrel::ui::OpenGLView& view) {
    if (!view.lockContext()) return;
    view.makeContextCurrent();
    glClearColor(36.0f / 255.0f, 13.0f / 255.0f, 1.0f / 255.0f, 0.0f);
    AmbrelGlowDraw::loadShaders();
    view.unlockContext();
}

void glowViewViewport(const ambrel::ui::OpenGLView& view, int32_t& width, int32_t& height) {
    const ambrel::ui::Rect backing = view.backingRect();
    width = static_cast<int32_t>(backing.width());
    height = static_cast<int32_t>(backing.height());
    glViewport(0, 0, width, height);
}

bool beginGlowFrame(int32_t width, int32_t height) {
    const bool empty = width <= 0 || height <= 0;
    if (!empty) AmbrelGlowDraw::setSize(width, height);
    glClearColor(36.0f / 255.0f, 14.0f / 255.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return !empty;
}

void enableGlowBlending() {
    glEnable(GL_POINT_SPRITE);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_PROGRAM_POINT_SIZE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glDepthMask(GL_FALSE);
}

} // namespace VSTGUI
