#version 120
// Straight lines in one colour.
attribute vec2 a_coord2d;
uniform mat4 u_mvp;

void main() {
    gl_Position = u_mvp * vec4(a_coord2d, 0.0, 1.0);
}
