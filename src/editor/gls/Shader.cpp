/*
 * Compiles one shader from a text file; loaded becomes true only after a successful compile, and
 * the destructor deletes nothing otherwise.
 */
#include "editor/gls/Shader.h"

#include "editor/gls/TextFile.h"

#include <GL/glext.h>

namespace gls {

Shader::~Shader() {
    if (loaded) glDeleteShader(id);
}

bool Shader::load(const char* fileName, GLenum type) {
    const TextFile source(fileName);
    if (source.text == nullptr) return false;
    id = glCreateShader(type);
    const GLchar* text = source.text.get();
    // The null length array makes GL read up to the NUL that TextFile appends.
    glShaderSource(id, 1, &text, nullptr);
    glCompileShader(id);
    GLint compiled = GL_FALSE;
    glGetShaderiv(id, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_FALSE) {
        glDeleteShader(id);
        id = 0;
        return false;
    }
    loaded = true;
    return true;
}

} // namespace gls
