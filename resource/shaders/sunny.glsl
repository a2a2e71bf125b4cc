/*$$$
<shader id="sunnyAfternoonShader" label="Sunny Afternoon" category="color" vartype="custom">
    <var varname="warmth" label="$$$/QKShader/Warmth=Warmth" type="number" default="0.5" min="0" max="1" numFactor="100"/>
</shader>
$$$*/
// L = 0.299 r + 0.587 g + 0.114 b; alpha kept. Warmer and lighter where it is dark:
// out = c + warmth (0.15, 0.06, -0.12) (1 - L) + warmth 0.1 (1 - c)
precision highp float;
uniform sampler2D qk_uniform_maintexture;
varying vec2 v_uv;
const vec3 kLuma = vec3(0.299, 0.587, 0.114);
uniform float warmth;
vec3 effect(vec3 c, float L) { return c + warmth * vec3(0.15, 0.06, -0.12) * (1.0 - L) + warmth * 0.1 * (1.0 - c); }

void main() {
    vec4 p = texture2D(qk_uniform_maintexture, v_uv);
    SHIFTCOMPS(p)
    vec3 c = p.a > 0.0 ? clamp(p.rgb / p.a, 0.0, 1.0) : vec3(0.0);
    float L = dot(c, kLuma);
    vec4 o = vec4(clamp(effect(c, L), 0.0, 1.0) * p.a, p.a);
    SHIFTCOMPS(o)
    gl_FragColor = o;
}
