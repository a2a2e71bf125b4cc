/*$$$
<shader id="posterizeShader" label="Posterize Color" category="color" vartype="custom">
    <var varname="levels" label="$$$/QKShader/Levels=Levels" type="number" default="4" min="2" max="16" stepSize="1"/>
</shader>
$$$*/
// Per channel, y = c (levels - 1); alpha kept. Steps of 1 / (levels - 1) joined at the middle
// of each step by a ramp an eighth of a step wide (no steeper: texture reads differ by
// a fraction of a level from renderer to renderer):
// out = (floor(y) + clamp((fract(y) - 0.5) 8 + 0.5, 0, 1)) / (levels - 1)
precision highp float;
uniform sampler2D qk_uniform_maintexture;
varying vec2 v_uv;
const vec3 kLuma = vec3(0.299, 0.587, 0.114);
uniform float levels;
vec3 effect(vec3 c, float L) {
    float n = max(levels - 1.0, 1.0);
    vec3 y = c * n;
    return (floor(y) + clamp((fract(y) - 0.5) * 8.0 + 0.5, 0.0, 1.0)) / n;
}

void main() {
    vec4 p = texture2D(qk_uniform_maintexture, v_uv);
    SHIFTCOMPS(p)
    vec3 c = p.a > 0.0 ? clamp(p.rgb / p.a, 0.0, 1.0) : vec3(0.0);
    float L = dot(c, kLuma);
    vec4 o = vec4(clamp(effect(c, L), 0.0, 1.0) * p.a, p.a);
    SHIFTCOMPS(o)
    gl_FragColor = o;
}
