#pragma once

#include "editor/gls/Program.h"

// Glow points as point sprites: (x, y, 1) per vertex, the sprite size in
// pixels, the projection and the dot image's texture unit.
class PointShader : public gls::Program {
public:
    GLint coord2d = -1;   // "a_coord2d"
    GLint pointSize = -1; // "u_pointsize"
    GLint mvp = -1;       // "u_mvp"
    GLint texture = -1;   // "u_texture"

protected:
    void getAttribLocations() override;
    void getUniformLocations() override;
};
