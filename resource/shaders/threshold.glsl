/*$$$
<shader id="thresholdShader" label="Threshold" category="color" vartype="custom">
    <var varname="level" label="$$$/QKShader/Level=Level" type="number" default="0.5" min="0" max="1" numFactor="100"/>
</shader>
$$$*/
// L = 0.299 r + 0.587 g + 0.114 b; alpha kept. Black below the level, white above, with
// a ramp 1/8 wide between: texture reads differ by a fraction of a level from
// renderer to renderer, and a steeper edge would turn that into whole levels.
// out = clamp((L - level) * 8 + 0.5, 0, 1) in every channel
precision highp float;
uniform sampler2D qk_uniform_maintexture;
varying vec2 v_uv;
const vec3 kLuma = vec3(0.299, 0.587, 0.114);
uniform float level;
vec3 effect(vec3 c, float L) { return vec3(clamp((L - level) * 8.0 + 0.5, 0.0, 1.0)); }

void main() {
    vec4 p = texture2D(qk_uniform_maintexture, v_uv);
    SHIFTCOMPS(p)
    vec3 c = p.a > 0.0 ? clamp(p.rgb / p.a, 0.0, 1.0) : vec3(0.0);
    float L = dot(c, kLuma);
    vec4 o = vec4(clamp(effect(c, L), 0.0, 1.0) * p.a, p.a);
    SHIFTCOMPS(o)
    gl_FragColor = o;
}
