#pragma once

#include "editor/gls/Geometry.h"

#include <cstdint>

// Draws the graphics of the editor's two OpenGL views in one style: glowing
// curves of additively blended point sprites, gradient-filled areas, thin
// lines and textured square handles. Coordinates are viewport pixels, origin
// lower left. Every call needs the view's OpenGL context current and
// loadShaders() run in that context.
class AmbrelGlowDraw {
public:
    // Loads the four programs and the two textures into the current context.
    // Returns the result of the last texture load.
    static bool loadShaders();
    // Start of every frame: the viewport size in device pixels.
    static void setSize(int32_t width, int32_t height);

    // A batch of straight lines: append segments (two vertices of x, y each)
    // to vertices and grow nVertices by 4 per segment, at most 192 segments.
    static void linesStart();
    static void linesFinish();
    static float vertices[768];
    static int32_t nVertices;

    static void handlesStart();
    static void handlesAdd(gls::Point<float> center, bool rotated, float halfSize);
    static void handlesFinish();

    // The area between y = 0 and one value per pixel column (at most 2000).
    static void gradientFillArea(float startX, const float* values, int32_t count);
    // A polygon as a triangle fan (at most 4000 points).
    static void gradientFillArea(const gls::Point<float>* points, int32_t count);

    // A glowing curve through one value per pixel column.
    static void drawGlowline(float startX, const float* values, int32_t count, float pointSize);
    // A glowing polyline.
    static void drawGlowline(const gls::Point<float>* points, int32_t count, float pointSize);

    // The geometry behind the drawing calls, free of GL calls so that it can
    // be checked without a context.

    // The projection of the last setSize: 16 floats, column-major.
    static const float* projection();

    // The points of the glow curves. They are collected in vertices as
    // (x, y, 1); every full batch of 256 points, and the rest at the end, is
    // handed to drawBatch(count, context). drawGlowline draws each batch with
    // glDrawArrays. Fewer than two input points give no points.
    using GlowBatchSink = void (*)(int32_t count, void* context);
    static constexpr int32_t glowBatchPoints = 256;
    // One value per pixel column, each limited to -10 ... height + 10.
    static void emitGlowline(float startX, const float* values, int32_t count, GlowBatchSink drawBatch,
                             void* context);
    static void emitGlowline(const gls::Point<float>* points, int32_t count, GlowBatchSink drawBatch, void* context);

    // A handle's four corners (x, y each) and their texture coordinates, in
    // triangle strip order; rotated turns the image by a quarter turn.
    static void handleCorners(gls::Point<float> center, bool rotated, float halfSize, float* positions,
                              float* textureCoordinates);

    // The triangle strip under a sampled curve, two vertices per value into
    // strip (room for maxFillVertices); returns the number of vertices.
    static constexpr int32_t maxFillVertices = 4000;
    static int32_t areaStrip(float startX, const float* values, int32_t count, gls::Point<float>* strip);
};
