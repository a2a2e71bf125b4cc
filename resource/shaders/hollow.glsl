/*$$$
<shader id="sleepyHollowShader" label="Sleepy Hollow" category="color" vartype="custom">
    <var varname="contrast" label="$$$/QKShader/Contrast=Contrast" type="number" default="1.3" min="0.5" max="2" numPrecision="2"/>
</shader>
$$$*/
// L = 0.299 r + 0.587 g + 0.114 b; alpha kept.
// g = mix(c, L, 0.7) * (0.85, 0.95, 1.1); out = (g - 0.5) contrast + 0.5
precision highp float;
uniform sampler2D qk_uniform_maintexture;
varying vec2 v_uv;
const vec3 kLuma = vec3(0.299, 0.587, 0.114);
uniform float contrast;
vec3 effect(vec3 c, float L) {
    vec3 g = mix(c, vec3(L), 0.7) * vec3(0.85, 0.95, 1.1);
    return (g - 0.5) * contrast + 0.5;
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
