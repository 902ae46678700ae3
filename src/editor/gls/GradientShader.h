#pragma once

#include "editor/gls/Program.h"

// Fills areas: positions only (two floats per vertex) and the projection;
// the fragment shader makes the gradient from the fragment's height.
class GradientShader : public gls::Program {
public:
    GLint coord2d = -1; // "a_coord2d"
    GLint mvp = -1;     // "u_mvp"

protected:
    void getAttribLocations() override;
    void getUniformLocations() override;
};
