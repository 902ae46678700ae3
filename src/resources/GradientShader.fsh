#version 120
// Translucent amber high up, fading to almost nothing at the bottom.
// Premultiplied colour for additive blending.
varying float v_level;

void main() {
    float level = v_level * v_level;
    vec3 amber = vec3(0.36, 0.15, 0.01);
    gl_FragColor = vec4(amber * (0.04 + 0.96 * level), 0.35 * level);
}
