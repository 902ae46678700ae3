#version 120
// Glow points: (x, y, 1) per vertex, drawn as point sprites of u_pointsize
// pixels.
attribute vec3 a_coord2d;
uniform mat4 u_mvp;
uniform float u_pointsize;

void main() {
    gl_Position = u_mvp * vec4(a_coord2d.xy, 0.0, a_coord2d.z);
    gl_PointSize = u_pointsize;
}
