/*
 * Looks up the shader's inputs by name; OpenGL returns −1 for an inactive name.
 */
#include "editor/gls/ColorShader.h"

#include <GL/glext.h>

void ColorShader::getAttribLocations() {
    coord2d = glGetAttribLocation(program, "a_coord2d");
}

void ColorShader::getUniformLocations() {
    mvp = glGetUniformLocation(program, "u_mvp");
    color = glGetUniformLocation(program, "u_color");
}
