/*
 * Looks up the point program's locations after a successful link; a name the linker dropped as
 * unused gives -1.
 */
#include "editor/gls/PointShader.h"

#include <GL/glext.h>

void PointShader::getAttribLocations() {
    coord2d = glGetAttribLocation(program, "a_coord2d");
}

void PointShader::getUniformLocations() {
    pointSize = glGetUniformLocation(program, "u_pointsize");
    mvp = glGetUniformLocation(program, "u_mvp");
    texture = glGetUniformLocation(program, "u_texture");
}
