#pragma once

#include <memory>
#include <vector>

typedef struct _XDisplay Display;
typedef struct __GLXcontextRec* GLXContext;

namespace ambrel::ui {

struct PixelFormat;

// An X11 child window with a GLX context of the legacy profile, on the frame
// buffer configuration closest to a pixel format (multisampled when asked and
// offered). The window selects no pointer events, so clicks reach the frame's
// window underneath with the frame's coordinates.
class GLWindow {
public:
    // Null when the server has no usable configuration or the window cannot
    // be made. Position and size in device pixels of the parent window.
    static std::unique_ptr<GLWindow> create(Display* display, unsigned long parent, int x, int y, int width,
                                            int height, const PixelFormat* format);
    ~GLWindow();
    GLWindow(const GLWindow&) = delete;
    GLWindow& operator=(const GLWindow&) = delete;

    void setBounds(int x, int y, int width, int height);
    int width() const { return w; }
    int height() const { return h; }
    unsigned long window() const { return xWindow; }
    bool isMultisampled() const { return multisampled; }

    // Saves the current context (of any connection) on a stack; restore()
    // makes the last saved one current again.
    void save();
    void restore();
    bool makeCurrent();
    void swapBuffers();

private:
    GLWindow() = default;
    struct SavedContext {
        Display* display;
        unsigned long draw;
        unsigned long read;
        GLXContext context;
    };
    Display* display = nullptr;
    unsigned long xWindow = 0;
    unsigned long glxWindow = 0;
    unsigned long colormap = 0;
    GLXContext context = nullptr;
    int w = 0;
    int h = 0;
    bool multisampled = false;
    std::vector<SavedContext> saved;
};

} // namespace ambrel::ui
