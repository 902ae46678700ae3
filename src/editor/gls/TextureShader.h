#pragma once

#include "editor/gls/Program.h"

// Textured quads: positions and texture coordinates (two floats each), the
// projection, an RGBA colour the image is multiplied by, and the texture unit.
class TextureShader : public gls::Program {
public:
    GLint coord2d = -1;    // "a_coord2d"
    GLint texcoord2d = -1; // "a_texcoord2d"
    GLint mvp = -1;        // "u_mvp"
    GLint color = -1;      // "u_color"
    GLint texture = -1;    // "u_texture"

protected:
    void getAttribLocations() override;
    void getUniformLocations() override;
};
