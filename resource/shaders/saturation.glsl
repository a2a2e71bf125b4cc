/*$$$
<shader id="saturationShader" label="Saturation" category="adjust" vartype="custom">
    <var varname="saturation" label="$$$/QKShader/Saturation=Saturation" type="number" default="0" min="-1" max="1" numFactor="100" snapToZero="true"/>
</shader>
$$$*/
// L = 0.299 r + 0.587 g + 0.114 b; alpha kept.
// out = mix(L, c, 1 + saturation)
precision highp float;
uniform sampler2D qk_uniform_maintexture;
varying vec2 v_uv;
const vec3 kLuma = vec3(0.299, 0.587, 0.114);
uniform float saturation;
vec3 effect(vec3 c, float L) { return mix(vec3(L), c, 1.0 + saturation); }

void main() {
    vec4 p = texture2D(qk_uniform_maintexture, v_uv);
    SHIFTCOMPS(p)
    vec3 c = p.a > 0.0 ? clamp(p.rgb / p.a, 0.0, 1.0) : vec3(0.0);
    float L = dot(c, kLuma);
    vec4 o = vec4(clamp(effect(c, L), 0.0, 1.0) * p.a, p.a);
    SHIFTCOMPS(o)
    gl_FragColor = o;
}
