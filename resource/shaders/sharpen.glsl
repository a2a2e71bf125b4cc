/*$$$
<shader id="sharpenShader" prelude="neighbourhoodPrelude" label="Sharpen" category="stylize" vartype="custom" pixelLocal="false" margin="2">
    <var varname="amount" label="$$$/QKShader/Amount=Amount" type="number" default="1" min="0" max="3" numFactor="100"/>
</shader>
$$$*/
// Premultiplied p and its four neighbours n (image edge repeated):
// o = p + amount (p - mean(n)); alpha clamped to 0..1, colour to 0..alpha
uniform float amount;
vec4 effect(vec2 t, vec2 P) {
    vec4 p = texel(t);
    vec4 m = 0.25 * (texel(t + vec2(-1.0, 0.0)) + texel(t + vec2(1.0, 0.0)) + texel(t + vec2(0.0, -1.0)) + texel(t + vec2(0.0, 1.0)));
    vec4 o = p + amount * (p - m);
    float a = clamp(o.a, 0.0, 1.0);
    return vec4(clamp(o.rgb, 0.0, a), a);
}
