/*$$$
<shader id="moonlightShader" label="Moonlight" category="color" vartype="custom">
    <var varname="amount" label="$$$/QKShader/Amount=Amount" type="number" default="0.9" min="0" max="1" numFactor="100"/>
</shader>
$$$*/
// L = 0.299 r + 0.587 g + 0.114 b; alpha kept.
// out = mix(c, (0.6 L, 0.75 L, 1.1 L + 0.05), amount)
precision highp float;
uniform sampler2D qk_uniform_maintexture;
varying vec2 v_uv;
const vec3 kLuma = vec3(0.299, 0.587, 0.114);
uniform float amount;
vec3 effect(vec3 c, float L) { return mix(c, vec3(0.6 * L, 0.75 * L, 1.1 * L + 0.05), amount); }

void main() {
    vec4 p = texture2D(qk_uniform_maintexture, v_uv);
    SHIFTCOMPS(p)
    vec3 c = p.a > 0.0 ? clamp(p.rgb / p.a, 0.0, 1.0) : vec3(0.0);
    float L = dot(c, kLuma);
    vec4 o = vec4(clamp(effect(c, L), 0.0, 1.0) * p.a, p.a);
    SHIFTCOMPS(o)
    gl_FragColor = o;
}
