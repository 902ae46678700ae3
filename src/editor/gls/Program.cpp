/*
 * Turns two shader files into a linked GL program: both are compiled and attached, the binding
 * hook runs, the program is linked, and only then are the locations looked up. A failed compile or
 * link deletes the program and resets its name to 0, so the location hooks never run on an
 * unlinked program.
 */
#include "editor/gls/Program.h"

#include "editor/gls/DumpLog.h"
#include "editor/gls/Shader.h"

#include <GL/glext.h>

#include <memory>

namespace gls {

bool Program::load(const char* vertexShaderFile, const char* fragmentShaderFile) {
    program = glCreateProgram();
    // Both shaders are deleted when they go out of scope; a linked program
    // keeps its own reference to them.
    Shader vertexShader;
    Shader fragmentShader;
    const bool vertexLoaded = vertexShader.load(vertexShaderFile, GL_VERTEX_SHADER);
    const bool fragmentLoaded = fragmentShader.load(fragmentShaderFile, GL_FRAGMENT_SHADER);
    if (!vertexLoaded || !fragmentLoaded) {
        glDeleteProgram(program);
        program = 0;
        return false;
    }

    glAttachShader(program, vertexShader.id);
    glAttachShader(program, fragmentShader.id);
    // Attribute bindings take effect only at the next link, so this hook has to run before
    // glLinkProgram.
    bindAttribLocations();
    glLinkProgram(program);

    GLint logLength = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength > 0) {
        std::unique_ptr<GLchar[]> log(new GLchar[static_cast<size_t>(logLength) + 1]);
        GLsizei returned = 0;
        glGetProgramInfoLog(program, logLength, &returned, log.get());
        // Limited to 0…logLength, so the terminator stays inside the logLength + 1 buffer.
        const GLsizei end = returned < 0 ? 0 : (returned > logLength ? logLength : returned);
        log[static_cast<size_t>(end)] = '\0';
        if (returned > 0) dumpLog("Link program", log.get());
    }

    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_FALSE) {
        glDeleteProgram(program);
        program = 0;
        return false;
    }
    getAttribLocations();
    getUniformLocations();
    return true;
}

} // namespace gls
