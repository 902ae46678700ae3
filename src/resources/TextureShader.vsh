#version 120
// Textured quads (the handles).
attribute vec2 a_coord2d;
attribute vec2 a_texcoord2d;
uniform mat4 u_mvp;
varying vec2 v_texcoord;

void main() {
    gl_Position = u_mvp * vec4(a_coord2d, 0.0, 1.0);
    v_texcoord = a_texcoord2d;
}
