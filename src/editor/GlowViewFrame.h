#pragma once

#include "editor/ui/OpenGLView.h"

#include <cstdint>

namespace VSTGUI {

// What the editor's two OpenGL views (envelope and filter response) share
// around their own drawing:
// - the frame buffer they ask for: depth buffer 32 bits, no stencil, 4
//   samples, multisampling;
// - the set-up of a new context: clear colour (36, 13, 1)/255 with alpha 0 and
//   the renderer's programs and textures loaded (a failed load leaves the
//   view's shapes undrawn), inside the view's context lock;
// - the viewport: the view's rectangle in device pixels, truncated, taken
//   whenever the platform view's size changes;
// - the frame: the renderer's size (not for an empty viewport, which gets no
//   projection) and the clear to (36, 14, 0)/255, then the view's own drawing,
//   then flush and swap.
class GlowViewFrame : public ambrel::ui::OpenGLView {
public:
    explicit GlowViewFrame(const ambrel::ui::Rect& viewSize) : OpenGLView(viewSize) {}

    void drawOpenGL(const ambrel::ui::Rect& updateRect) final;
    void platformOpenGLViewCreated() final;
    void platformOpenGLViewWillDestroy() final {}
    void platformOpenGLViewSizeChanged() final;
    const ambrel::ui::PixelFormat* getPixelFormat() final;

    // The viewport in device pixels that the view's shapes are laid out for.
    void setViewportSize(int32_t width, int32_t height);
    int32_t getViewportWidth() const { return viewportWidth; }
    int32_t getViewportHeight() const { return viewportHeight; }

protected:
    ~GlowViewFrame() override = default;

    // The view's own part of a frame, after the clear; `drawing` is false for
    // an empty viewport, where nothing beyond the clear is drawn.
    virtual void drawGlow(bool drawing) = 0;

    // Point sprites, 2-D texturing, program point size and additive blending
    // (one, one: the overlapping dots glow), depth writes off.
    static void enableGlowBlending();

private:
    int32_t viewportWidth = 0;
    int32_t viewportHeight = 0;
};

} // namespace VSTGUI
