#version 120
// Filled areas: positions only. The height of each vertex in the view
// (0 at the bottom, 1 at the top) goes to the fragment shader.
attribute vec2 a_coord2d;
uniform mat4 u_mvp;
varying float v_level;

void main() {
    gl_Position = u_mvp * vec4(a_coord2d, 0.0, 1.0);
    v_level = clamp(gl_Position.y * 0.5 + 0.5, 0.0, 1.0);
}
