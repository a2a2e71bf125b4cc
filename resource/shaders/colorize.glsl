/*$$$
<shader id="colorizeShader" label="Colorize" category="color" vartype="custom">
    <var varname="hue" label="$$$/QKShader/Hue=Hue" type="angle" default="30" min="0" max="360"/>
    <var varname="saturation" label="$$$/QKShader/Saturation=Saturation" type="number" default="0.6" min="0" max="1" numFactor="100"/>
</shader>
$$$*/
// L = 0.299 r + 0.587 g + 0.114 b; alpha kept. The colour of hue h = hue / 360 at the
// given saturation and lightness L:
// k = clamp(|mod(6 h + (0, 4, 2), 6) - 3| - 1, 0, 1); out = L + (k - 0.5)(1 - |2 L - 1|) saturation
precision highp float;
uniform sampler2D qk_uniform_maintexture;
varying vec2 v_uv;
const vec3 kLuma = vec3(0.299, 0.587, 0.114);
uniform float hue;
uniform float saturation;
vec3 effect(vec3 c, float L) {
    vec3 k = clamp(abs(mod(hue / 60.0 + vec3(0.0, 4.0, 2.0), 6.0) - 3.0) - 1.0, 0.0, 1.0);
    return L + (k - 0.5) * (1.0 - abs(2.0 * L - 1.0)) * saturation;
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
