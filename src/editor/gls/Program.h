#pragma once

#include <GL/gl.h>

namespace gls {

// A linked GL program of a vertex and a fragment shader. Derived programs
// name their attributes and uniforms in the three hooks. A linked program is
// never deleted: it lives as long as the GL context it was made in. Loading
// again (in another context, say) makes a new program and overwrites the
// stored name and locations, so copies of a loaded object serve to keep the
// names of several contexts apart.
class Program {
public:
    // Builds and links the program from the two shader files of the resource
    // directory; true on success. On failure every GL object made is deleted
    // again; only a link log is printed (dumpLog, "Link program").
    bool load(const char* vertexShaderFile, const char* fragmentShaderFile);

    GLuint program = 0;

protected:
    // After the shaders are attached and before linking.
    virtual void bindAttribLocations() {}
    // Both after a successful link.
    virtual void getAttribLocations() {}
    virtual void getUniformLocations() {}
};

} // namespace gls
