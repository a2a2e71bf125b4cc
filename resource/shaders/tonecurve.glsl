/*$$$
<shader id="toneCurveShader" label="Shadow/Hilite" category="adjust" vartype="custom">
    <var varname="shadows" label="$$$/QKShader/Shadows=Shadows" type="number" default="0.3" min="0" max="1" numFactor="100"/>
    <var varname="highlights" label="$$$/QKShader/Highlights=Highlights" type="number" default="0.2" min="0" max="1" numFactor="100"/>
</shader>
$$$*/
// L = 0.299 r + 0.587 g + 0.114 b; alpha kept.
// lift = 0.6 shadows (1 - L)^2, cut = 0.6 highlights L^2; out = c + lift (1 - c) - cut c
precision highp float;
uniform sampler2D qk_uniform_maintexture;
varying vec2 v_uv;
const vec3 kLuma = vec3(0.299, 0.587, 0.114);
uniform float shadows;
uniform float highlights;
vec3 effect(vec3 c, float L) {
    float lift = 0.6 * shadows * (1.0 - L) * (1.0 - L);
    float cut = 0.6 * highlights * L * L;
    return c + lift * (1.0 - c) - cut * c;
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
