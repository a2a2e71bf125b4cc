/*$$$
<shader id="softSkinShader" prelude="neighbourhoodPrelude" label="Soft Skin" category="stylize" vartype="custom" pixelLocal="false" margin="4">
    <var varname="amount" label="$$$/QKShader/Amount=Amount" type="number" default="0.7" min="0" max="1" numFactor="100"/>
</shader>
$$$*/
// Premultiplied; b: the mean of the 5 x 5 pixels around (image edge repeated).
// out = mix(p, b, amount)
uniform float amount;
vec4 effect(vec2 t, vec2 P) {
    vec4 b = vec4(0.0);
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i) b += texel(t + vec2(float(i), float(j)));
    return mix(texel(t), b / 25.0, amount);
}
