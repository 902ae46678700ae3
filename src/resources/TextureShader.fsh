#version 120
// The image tinted by u_color (the image is premultiplied, so is the result).
uniform sampler2D u_texture;
uniform vec4 u_color;
varying vec2 v_texcoord;

void main() {
    gl_FragColor = texture2D(u_texture, v_texcoord) * u_color;
}
