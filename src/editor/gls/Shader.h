#pragma once

#include <GL/gl.h>

namespace gls {

// One compiled GL shader. The object owns the GL shader: destroying a loaded
// shader deletes it (a program it is attached to keeps it as long as needed).
class Shader {
public:
    Shader() = default;
    ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    // Reads the source file of that name in the resource directory, creates a
    // shader of the type (GL_VERTEX_SHADER or GL_FRAGMENT_SHADER) and compiles
    // it; true if it compiled. A failed compile deletes the shader and prints
    // nothing.
    bool load(const char* fileName, GLenum type);

    GLuint id = 0;
    bool loaded = false;
};

} // namespace gls
