#pragma once

#include "editor/ui/OpenGLView.h"

#include <cstdint>

namespace VSTGUI {

// What the editor's two OpenGL views (envelope and filter response) share
// around their own drawing: the frame buffer they ask for, the set-up of a
// new context, the viewport, and the start of a frame.

// Depth buffer 32 bits, no stencil, 4 samples, multisampling.
const ambrel::ui::PixelFormat* glowViewPixelFormat();

// A new context: clear colour (36, 13, 1)/255 with alpha 0 and the renderer's
// programs and textures loaded (a failed load leaves the view's shapes
// undrawn), inside the view's context lock.
void glowViewContextCreated(ambrel::ui::OpenGLView& view);

// The view's rectangle in device pixels, truncated, which also becomes the GL
// viewport.
void glowViewViewport(const ambrel::ui::OpenGLView& view, int32_t& width, int32_t& height);

// Starts a frame: the renderer's size (not for an empty viewport, which gets
// no projection) and the clear to (36, 14, 0)/255. Answers whether there is
// anything to draw beyond the clear.
bool beginGlowFrame(int32_t width, int32_t height);

// Point sprites, 2-D texturing, program point size and additive blending
// (one, one: the overlapping dots glow), depth writes off.
void enableGlowBlending();

} // namespace VSTGUI
