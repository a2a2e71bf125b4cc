/*$$$
<shader id="multiGradientMapShader" label="Gradient Map" category="color" vartype="custom">
    <var varname="shadowColor" label="$$$/QKShader/Shadows=Shadows" type="color" default="1a0a4d"/>
    <var varname="midColor" label="$$$/QKShader/Midtones=Midtones" type="color" default="cc3366"/>
    <var varname="highlightColor" label="$$$/QKShader/Highlights=Highlights" type="color" default="ffe699"/>
</shader>
$$$*/
// L = 0.299 r + 0.587 g + 0.114 b; alpha kept.
// out = L < 0.5 ? mix(shadowColor, midColor, 2 L) : mix(midColor, highlightColor, 2 L - 1)
precision highp float;
uniform sampler2D qk_uniform_maintexture;
varying vec2 v_uv;
const vec3 kLuma = vec3(0.299, 0.587, 0.114);
uniform vec3 shadowColor;
uniform vec3 midColor;
uniform vec3 highlightColor;
vec3 effect(vec3 c, float L) {
    return L < 0.5 ? mix(shadowColor, midColor, 2.0 * L) : mix(midColor, highlightColor, 2.0 * L - 1.0);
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
