#include "editor/AmbrelGlowDraw.h"

#include "editor/gls/ColorShader.h"
#include "editor/gls/GradientShader.h"
#include "editor/gls/PointShader.h"
#include "editor/gls/Texture.h"
#include "editor/gls/TextureShader.h"

#include <GL/gl.h>
#include <GL/glext.h>
// Last: the X11 headers behind it define macros such as None and Bool.
#include <GL/glx.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The process-wide objects, constructed at module load in this order, so that
// the dot image takes texture slot (and unit) 0 and the handle image slot 1.
GradientShader gradientShader;
PointShader pointShader;
ColorShader colorShader;
TextureShader textureShader;
gls::Texture texturePoint;
gls::Texture textureHandle;

int32_t w = 0;
int32_t h = 0;
float ortho[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
float textureVertices[8] = {};

// The fill geometry of a frame; static, so that no frame allocates.
gls::Point<float> fillVertices[AmbrelGlowDraw::maxFillVertices];

constexpr int32_t maxLineFloats = 768; // 192 segments

// Program names per GL context. Each view has a context of its own, and the
// contexts share no objects, so the names loadShaders gets in one context
// mean nothing (or something else) in another, while the process-wide
// programs above only keep those of the context that loaded last. Therefore
// loadShaders remembers the four loaded programs (names and locations) under
// the current context, and setSize, with which every view starts every frame,
// puts the entry of the current context back into the process-wide programs
// before anything is drawn. loadShaders runs whenever a context is created,
// so a context at the address of a destroyed one refreshes the entry before
// it draws. When the table is full the entry loaded longest ago is replaced.
//
// Textures need no such table: their names are the same in every context (a
// name bound in a context that has not seen it creates the texture object
// there, in the legacy profile), and loadShaders uploads both images in every
// context.
struct ContextPrograms {
    GLXContext context = nullptr;
    uint64_t loadNumber = 0;
    GradientShader gradient;
    PointShader point;
    ColorShader color;
    TextureShader texture;
};
constexpr int32_t maxContexts = 16;
ContextPrograms contextPrograms[maxContexts];
uint64_t loadCount = 0;

void rememberPrograms() {
    const GLXContext context = glXGetCurrentContext();
    if (context == nullptr) return;
    ContextPrograms* entry = nullptr;
    for (ContextPrograms& candidate : contextPrograms)
        if (candidate.context == context) entry = &candidate;
    if (entry == nullptr)
        entry = std::min_element(std::begin(contextPrograms), std::end(contextPrograms),
                                 [](const ContextPrograms& a, const ContextPrograms& b) {
                                     return a.loadNumber < b.loadNumber;
                                 });
    entry->context = context;
    entry->loadNumber = ++loadCount;
    entry->gradient = gradientShader;
    entry->point = pointShader;
    entry->color = colorShader;
    entry->texture = textureShader;
}

void restorePrograms() {
    const GLXContext context = glXGetCurrentContext();
    if (context == nullptr) return;
    for (const ContextPrograms& entry : contextPrograms) {
        if (entry.context != context) continue;
        gradientShader = entry.gradient;
        pointShader = entry.point;
        colorShader = entry.color;
        textureShader = entry.texture;
        return;
    }
}

// Vertex attributes of a program that failed to load have location -1.
void enableAttribute(GLint location, GLint components, const float* data) {
    if (location < 0) return;
    const auto index = static_cast<GLuint>(location);
    glVertexAttribPointer(index, components, GL_FLOAT, GL_FALSE, 0, data);
    glEnableVertexAttribArray(index);
}

void disableAttribute(GLint location) {
    if (location >= 0) glDisableVertexAttribArray(static_cast<GLuint>(location));
}

// Collects glow points as (x, y, 1) in AmbrelGlowDraw::vertices and hands
// every full batch on.
class GlowBatch {
public:
    GlowBatch(AmbrelGlowDraw::GlowBatchSink drawBatch, void* context) : sink(drawBatch), sinkContext(context) {}

    void add(float x, float y) {
        float* vertex = AmbrelGlowDraw::vertices + 3 * count;
        vertex[0] = x;
        vertex[1] = y;
        vertex[2] = 1.0f;
        if (++count == AmbrelGlowDraw::glowBatchPoints) flush();
    }

    void flush() {
        if (count > 0) sink(count, sinkContext);
        count = 0;
    }

private:
    AmbrelGlowDraw::GlowBatchSink sink;
    void* sinkContext;
    int32_t count = 0;
};

void drawPointBatch(int32_t count, void*) { glDrawArrays(GL_POINTS, 0, count); }

// Common set-up of both glow curves; false if the point program has no
// position attribute (it failed to load).
bool glowStart(float pointSize) {
    if (pointShader.coord2d < 0) return false;
    glUseProgram(pointShader.program);
    glUniform1f(pointShader.pointSize, pointSize);
    glUniformMatrix4fv(pointShader.mvp, 1, GL_FALSE, ortho);
    enableAttribute(pointShader.coord2d, 3, AmbrelGlowDraw::vertices);
    texturePoint.activateInShader(pointShader.texture);
    return true;
}

bool fillStart() {
    if (gradientShader.coord2d < 0) return false;
    glUseProgram(gradientShader.program);
    glUniformMatrix4fv(gradientShader.mvp, 1, GL_FALSE, ortho);
    return true;
}

} // namespace

float AmbrelGlowDraw::vertices[768] = {};
int32_t AmbrelGlowDraw::nVertices = 0;

bool AmbrelGlowDraw::loadShaders() {
    gradientShader.load("GradientShader.vsh", "GradientShader.fsh");
    pointShader.load("PointShader120.vsh", "PointShader120.fsh");
    colorShader.load("ColorShader.vsh", "ColorShader.fsh");
    textureShader.load("TextureShader.vsh", "TextureShader.fsh");
    rememberPrograms();
    texturePoint.load("texture.png", "texture.txt");
    return textureHandle.load("textureHandle.png", "textureHandle.txt");
}

void AmbrelGlowDraw::setSize(int32_t width, int32_t height) {
    restorePrograms();
    if (width == w && height == h) return;
    w = width;
    h = height;
    // x 0...w and y 0...h onto -1...1, z negated. An empty viewport keeps the
    // scale finite.
    const float columns[16] = {2.0f / static_cast<float>(std::max(w, 1)), 0.0f, 0.0f, 0.0f,
                               0.0f, 2.0f / static_cast<float>(std::max(h, 1)), 0.0f, 0.0f,
                               0.0f, 0.0f, -1.0f, 0.0f,
                               -1.0f, -1.0f, 0.0f, 1.0f};
    std::copy(std::begin(columns), std::end(columns), ortho);
}

const float* AmbrelGlowDraw::projection() { return ortho; }

void AmbrelGlowDraw::linesStart() {
    glUseProgram(colorShader.program);
    glUniformMatrix4fv(colorShader.mvp, 1, GL_FALSE, ortho);
    glUniform4f(colorShader.color, 0.25f, 0.125f, 0.0f, 1.0f);
    enableAttribute(colorShader.coord2d, 2, vertices);
    nVertices = 0;
}

void AmbrelGlowDraw::linesFinish() {
    // More than 192 segments do not fit: the draw stops at the buffer's end.
    const int32_t floats = std::clamp(nVertices, 0, maxLineFloats);
    if (colorShader.coord2d >= 0) glDrawArrays(GL_LINES, 0, floats / 2);
    disableAttribute(colorShader.coord2d);
}

void AmbrelGlowDraw::handlesStart() {
    glUseProgram(textureShader.program);
    textureHandle.activateInShader(textureShader.texture);
    glUniformMatrix4fv(textureShader.mvp, 1, GL_FALSE, ortho);
    glUniform4f(textureShader.color, 0.8f, 0.4f, 0.0f, 1.0f);
    enableAttribute(textureShader.coord2d, 2, vertices);
    enableAttribute(textureShader.texcoord2d, 2, textureVertices);
}

void AmbrelGlowDraw::handleCorners(gls::Point<float> center, bool rotated, float halfSize, float* positions,
                                   float* textureCoordinates) {
    const float x0 = center.x - halfSize;
    const float x1 = center.x + halfSize;
    const float y0 = center.y - halfSize;
    const float y1 = center.y + halfSize;
    const float corners[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    // Turned: the image's u axis runs down the screen, its v axis across.
    static constexpr float upright[8] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    static constexpr float turned[8] = {1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    std::copy(std::begin(corners), std::end(corners), positions);
    const float* texture = rotated ? turned : upright;
    std::copy(texture, texture + 8, textureCoordinates);
}

void AmbrelGlowDraw::handlesAdd(gls::Point<float> center, bool rotated, float halfSize) {
    handleCorners(center, rotated, halfSize, vertices, textureVertices);
    if (textureShader.coord2d >= 0) glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void AmbrelGlowDraw::handlesFinish() {
    disableAttribute(textureShader.coord2d);
    disableAttribute(textureShader.texcoord2d);
}

int32_t AmbrelGlowDraw::areaStrip(float startX, const float* values, int32_t count, gls::Point<float>* strip) {
    // At most 2000 values fit: a wider curve is filled up to there.
    const int32_t columns = std::clamp(count, 0, maxFillVertices / 2);
    for (int32_t i = 0; i < columns; ++i) {
        const float x = startX + static_cast<float>(i);
        strip[2 * i] = gls::Point<float>{x, 0.0f};
        strip[2 * i + 1] = gls::Point<float>{x, values[i]};
    }
    return 2 * columns;
}

void AmbrelGlowDraw::gradientFillArea(float startX, const float* values, int32_t count) {
    if (!fillStart()) return;
    const int32_t n = areaStrip(startX, values, count, fillVertices);
    enableAttribute(gradientShader.coord2d, 2, &fillVertices[0].x);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, n);
    disableAttribute(gradientShader.coord2d);
}

void AmbrelGlowDraw::gradientFillArea(const gls::Point<float>* points, int32_t count) {
    if (!fillStart()) return;
    // At most 4000 points fit: a longer polygon is cut there.
    const int32_t n = std::clamp(count, 0, maxFillVertices);
    std::copy(points, points + n, fillVertices);
    enableAttribute(gradientShader.coord2d, 2, &fillVertices[0].x);
    glDrawArrays(GL_TRIANGLE_FAN, 0, n);
    disableAttribute(gradientShader.coord2d);
}

void AmbrelGlowDraw::emitGlowline(float startX, const float* values, int32_t count, GlowBatchSink drawBatch,
                                  void* context) {
    if (count < 2) return;
    const float top = static_cast<float>(h) + 10.0f;
    // fmax first: a NaN value lands at the bottom rather than poisoning y.
    const auto limit = [top](float value) { return std::fmin(std::fmax(value, -10.0f), top); };
    GlowBatch batch(drawBatch, context);
    float x = startX;
    float y = limit(values[0]);
    for (int32_t i = 1; i < count; ++i) {
        const float xe = startX + static_cast<float>(i);
        // From the running y, so that rounding does not accumulate.
        const float d = limit(values[i]) - y;
        if (d >= -1.0f && d <= 1.0f) {
            for (int k = 0; k < 4; ++k) {
                batch.add(x, y);
                x += 0.25f;
                y += d / 4.0f;
            }
        } else {
            // Steep: a point every quarter pixel in y. The step count is
            // bounded as well, should x be too large for its step to count.
            const float dy = d > 0.0f ? 0.25f : -0.25f;
            const float dx = 0.25f / std::fabs(d);
            const auto maxSteps = static_cast<int32_t>(std::fmin(4.0f * std::fabs(d), 1.0e8f)) + 2;
            for (int32_t k = 0; x < xe && k < maxSteps; ++k) {
                batch.add(x, y);
                x += dx;
                y += dy;
            }
        }
        x = xe;
    }
    batch.flush();
}

void AmbrelGlowDraw::emitGlowline(const gls::Point<float>* points, int32_t count, GlowBatchSink drawBatch,
                                  void* context) {
    if (count < 2) return;
    // A segment of more than this many quarter pixels is cut short; no view
    // comes near it, and the float-to-int conversion below stays defined.
    constexpr float maxSegmentPoints = 1.0e6f;
    GlowBatch batch(drawBatch, context);
    gls::Point<float> p = points[0];
    for (int32_t i = 1; i < count; ++i) {
        const float dx = points[i].x - p.x;
        const float dy = points[i].y - p.y;
        const float length = 4.0f * std::sqrt(dx * dx + dy * dy);
        // Also skips NaN lengths.
        if (!(length >= 1.0f)) continue;
        const auto n = static_cast<int32_t>(std::fmin(length, maxSegmentPoints));
        const float stepX = dx / length;
        const float stepY = dy / length;
        for (int32_t k = 0; k < n; ++k) {
            batch.add(p.x, p.y);
            p.x += stepX;
            p.y += stepY;
        }
    }
    batch.flush();
}

void AmbrelGlowDraw::drawGlowline(float startX, const float* values, int32_t count, float pointSize) {
    if (count < 2 || !glowStart(pointSize)) return;
    emitGlowline(startX, values, count, drawPointBatch, nullptr);
    disableAttribute(pointShader.coord2d);
}

void AmbrelGlowDraw::drawGlowline(const gls::Point<float>* points, int32_t count, float pointSize) {
    if (count < 2 || !glowStart(pointSize)) return;
    emitGlowline(points, count, drawPointBatch, nullptr);
    disableAttribute(pointShader.coord2d);
}
