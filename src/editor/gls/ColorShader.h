#pragma once

#include "editor/gls/Program.h"

// Plain lines: two floats per vertex, the projection and one RGBA colour.
class ColorShader : public gls::Program {
public:
    GLint coord2d = -1; // "a_coord2d"
    GLint mvp = -1;     // "u_mvp"
    GLint color = -1;   // "u_color"

protected:
    void getAttribLocations() override;
    void getUniformLocations() override;
};
