// The shaders, textures and drawing calls in a real GL context of the legacy
// profile, as the editor's views make them. Skipped without an X display
// (run under an X server, e.g. tests/support/with-own-x-server, to include them).

#include "editor/AmbrelGlowDraw.h"
#include "editor/gls/ColorShader.h"
#include "editor/gls/Resources.h"

#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
// Last: the X11 headers define macros such as None and Bool.
#include <GL/glx.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int width = 200;
constexpr int height = 100;

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

// One off-screen GL context with a pbuffer of its own, not sharing objects
// with any other.
class OffscreenContext {
public:
    OffscreenContext(Display* x, GLXFBConfig config) : display(x) {
        const int attributes[] = {GLX_PBUFFER_WIDTH, width, GLX_PBUFFER_HEIGHT, height, 0};
        pbuffer = glXCreatePbuffer(display, config, attributes);
        context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
    }
    ~OffscreenContext() {
        glXMakeContextCurrent(display, 0, 0, nullptr);
        if (context != nullptr) glXDestroyContext(display, context);
        if (pbuffer != 0) glXDestroyPbuffer(display, pbuffer);
    }
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

    bool valid() const { return context != nullptr && pbuffer != 0; }
    bool makeCurrent() { return glXMakeContextCurrent(display, pbuffer, pbuffer, context) != 0; }

private:
    Display* display;
    GLXPbuffer pbuffer = 0;
    GLXContext context = nullptr;
};

class GlContext : public testing::Test {
protected:
    // One connection for the whole process, never closed: the X server may
    // reset itself when its last client goes and refuse connections while it
    // does, and closing the display unloads the GL driver, whose memory then
    // shows up as leaks under the leak checker.
    static void SetUpTestSuite() {
        if (display == nullptr && std::getenv("DISPLAY") != nullptr) display = XOpenDisplay(nullptr);
    }

    void SetUp() override {
        if (display == nullptr) GTEST_SKIP() << "no X display";
        int major = 0;
        int minor = 0;
        if (glXQueryVersion(display, &major, &minor) == 0 || major * 10 + minor < 13)
            GTEST_SKIP() << "no GLX 1.3";
        const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                                  GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, 0};
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(display, XDefaultScreen(display), attributes, &count);
        if (configs == nullptr || count == 0) GTEST_SKIP() << "no pbuffer configuration";
        config = configs[0];
        XFree(configs);
        gls::Resources::helper(AMBREL_SOURCE_RESOURCES);
    }

    // As the views draw a frame: the size, the clear, additive point sprites.
    static void startFrame() {
        AmbrelGlowDraw::setSize(width, height);
        glViewport(0, 0, width, height);
        glClearColor(36.0f / 255, 14.0f / 255, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_POINT_SPRITE);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glDepthMask(GL_FALSE);
    }

    // A gentle wave through the middle of the view.
    static std::vector<float> wave() {
        std::vector<float> values(width);
        for (int i = 0; i < width; ++i) values[static_cast<size_t>(i)] = 50.0f + 20.0f * std::sin(static_cast<float>(i) / 20.0f);
        return values;
    }

    static std::vector<uint8_t> readFrame() {
        glFinish();
        std::vector<uint8_t> pixels(width * height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    static Rgb at(const std::vector<uint8_t>& frame, int x, int y) {
        const uint8_t* p = &frame[static_cast<size_t>((y * width + x) * 4)];
        return {p[0], p[1], p[2]};
    }

    static Display* display;
    GLXFBConfig config = nullptr;
};

Display* GlContext::display = nullptr;

void expectOrange(Rgb c, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_GT(c.r, 150);
    EXPECT_GT(c.r, c.g);
    EXPECT_GT(c.g, c.b);
}

void expectBackground(Rgb c, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_NEAR(c.r, 36, 1);
    EXPECT_NEAR(c.g, 14, 1);
    EXPECT_NEAR(c.b, 0, 1);
}

TEST_F(GlContext, ShadersCompileAndTheFrameShowsAnOrangeGlowOverAnAmberFill) {
    OffscreenContext context(display, config);
    ASSERT_TRUE(context.valid());
    ASSERT_TRUE(context.makeCurrent());
    EXPECT_TRUE(AmbrelGlowDraw::loadShaders());

    startFrame();
    const std::vector<float> values = wave();
    AmbrelGlowDraw::drawGlowline(0, values.data(), width, 6);
    AmbrelGlowDraw::gradientFillArea(0, values.data(), width);
    AmbrelGlowDraw::linesStart();
    // Through the middle of pixel column 150.
    const float line[4] = {150.5f, 0, 150.5f, static_cast<float>(height)};
    std::copy(line, line + 4, AmbrelGlowDraw::vertices);
    AmbrelGlowDraw::nVertices = 4;
    AmbrelGlowDraw::linesFinish();
    AmbrelGlowDraw::handlesStart();
    AmbrelGlowDraw::handlesAdd({30, 90}, false, 8);
    AmbrelGlowDraw::handlesFinish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const std::vector<uint8_t> frame = readFrame();
    for (int x : {20, 100, 140}) {
        const int y = static_cast<int>(std::lround(values[static_cast<size_t>(x)]));
        expectOrange(at(frame, x, y), "on the curve");
        // The fill: brighter near the curve than at the bottom, above the background.
        const Rgb high = at(frame, x, y - 8);
        const Rgb low = at(frame, x, 2);
        EXPECT_GT(high.r, low.r);
        EXPECT_GE(low.r, 36);
        EXPECT_GT(high.r, 40);
    }
    expectBackground(at(frame, 100, 95), "above the curve");
    // The line adds (0.25, 0.125, 0) to the background.
    const Rgb onLine = at(frame, 150, 96);
    EXPECT_NEAR(onLine.r, 36 + 64, 2);
    EXPECT_NEAR(onLine.g, 14 + 32, 2);
    // The handle's rim, tinted orange, beside its centre.
    expectOrange(at(frame, 23, 90), "on the handle's rim");
    EXPECT_GT(at(frame, 23, 90).r, at(frame, 30, 90).r);
}

TEST_F(GlContext, EachContextDrawsWithItsOwnProgramsAfterAnotherLoadedLater) {
    OffscreenContext first(display, config);
    OffscreenContext second(display, config);
    ASSERT_TRUE(first.valid() && second.valid());
    ASSERT_TRUE(first.makeCurrent());
    AmbrelGlowDraw::loadShaders();

    // The second context has many other objects first, so that its program
    // names are none that the first context knows.
    ASSERT_TRUE(second.makeCurrent());
    for (int i = 0; i < 100; ++i) glCreateShader(GL_VERTEX_SHADER);
    AmbrelGlowDraw::loadShaders();

    const std::vector<float> values = wave();
    for (OffscreenContext* context : {&first, &second, &first}) {
        ASSERT_TRUE(context->makeCurrent());
        startFrame();
        AmbrelGlowDraw::drawGlowline(0, values.data(), width, 6);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const std::vector<uint8_t> frame = readFrame();
        expectOrange(at(frame, 100, static_cast<int>(std::lround(values[100]))), "on the curve");
    }
}

TEST_F(GlContext, ProgramsThatDoNotBuildAreRefusedAndOnlyTheLinkLogIsPrinted) {
    OffscreenContext context(display, config);
    ASSERT_TRUE(context.valid());
    ASSERT_TRUE(context.makeCurrent());

    TempDirectory dir;
    std::ifstream in(std::string(AMBREL_SOURCE_RESOURCES) + "/ColorShader.vsh");
    std::stringstream vertexShader;
    vertexShader << in.rdbuf();
    dir.write("good.vsh", vertexShader.str());
    dir.write("broken.fsh", "#version 120\nvoid main() { gl_FragColor = undeclared; }\n");
    // Compiles on its own, but a program needs a main.
    dir.write("nomain.fsh", "#version 120\nuniform vec4 u_color;\nvec4 colour() { return u_color; }\n");
    gls::Resources::helper(dir.path.c_str());

    ColorShader program;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(program.load("good.vsh", "broken.fsh"));
    EXPECT_FALSE(program.load("good.vsh", "missing.fsh"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(program.program, 0u);

    testing::internal::CaptureStdout();
    EXPECT_FALSE(program.load("good.vsh", "nomain.fsh"));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.rfind("Link program: ", 0), 0u) << log;
    EXPECT_EQ(program.program, 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
