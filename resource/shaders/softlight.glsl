/*$$$
<shader id="softLightShader" label="Soft Light" category="color" vartype="custom">
    <var varname="amount" label="$$$/QKShader/Amount=Amount" type="number" default="0.8" min="0" max="1" numFactor="100"/>
</shader>
$$$*/
// The image soft-light blended over itself, per channel with a = b = c; alpha kept.
// D(a) = a <= 0.25 ? ((16 a - 12) a + 4) a : sqrt(a)
// S = b <= 0.5 ? a - (1 - 2 b) a (1 - a) : a + (2 b - 1) (D(a) - a)
// out = mix(c, S, amount)
precision highp float;
uniform sampler2D qk_uniform_maintexture;
varying vec2 v_uv;
const vec3 kLuma = vec3(0.299, 0.587, 0.114);
uniform float amount;
float softLight(float a) {
    if (a <= 0.5) return a - (1.0 - 2.0 * a) * a * (1.0 - a);
    float d = a <= 0.25 ? ((16.0 * a - 12.0) * a + 4.0) * a : sqrt(a);
    return a + (2.0 * a - 1.0) * (d - a);
}
vec3 effect(vec3 c, float L) {
    return mix(c, vec3(softLight(c.r), softLight(c.g), softLight(c.b)), amount);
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
