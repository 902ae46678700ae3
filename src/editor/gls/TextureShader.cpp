/*
 * Looks up the locations for textured quads after Program::load has linked the program; a name
 * without an active variable gives -1.
 */
#include "editor/gls/TextureShader.h"

#include <GL/glext.h>

void TextureShader::getAttribLocations() {
    coord2d = glGetAttribLocation(program, "a_coord2d");
    texcoord2d = glGetAttribLocation(program, "a_texcoord2d");
}

void TextureShader::getUniformLocations() {
    mvp = glGetUniformLocation(program, "u_mvp");
    color = glGetUniformLocation(program, "u_color");
    texture = glGetUniformLocation(program, "u_texture");
}
