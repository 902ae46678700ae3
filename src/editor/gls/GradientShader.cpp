/*
 * Looks up the gradient program's locations after linking; a name without an active variable gives
 * -1.
 */
#include "editor/gls/GradientShader.h"

#include <GL/glext.h>

void GradientShader::getAttribLocations() {
    coord2d = glGetAttribLocation(program, "a_coord2d");
}

void GradientShader::getUniformLocations() {
    mvp = glGetUniformLocation(program, "u_mvp");
}
