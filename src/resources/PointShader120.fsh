#version 120
// The dot image over the sprite. About four sprites fall on every pixel of
// the curve's length and each covers u_pointsize pixels of it, so the dots of
// one spot add up in proportion to the point size: dividing by it keeps the
// curve's brightness the same at every size.
uniform sampler2D u_texture;
uniform float u_pointsize;

void main() {
    gl_FragColor = texture2D(u_texture, gl_PointCoord) * (0.9 / max(u_pointsize, 1.0));
}
