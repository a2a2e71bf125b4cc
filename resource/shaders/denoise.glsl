/*$$$
<shader id="denoiseShader" prelude="neighbourhoodPrelude" label="Denoise" category="adjust" vartype="custom" pixelLocal="false" margin="2">
    <var varname="amount" label="$$$/QKShader/Amount=Amount" type="number" default="0.8" min="0" max="1" numFactor="100"/>
</shader>
$$$*/
// Premultiplied; b: the 3 x 3 neighbourhood weighed 1 2 1 / 2 4 2 / 1 2 1 over 16
// (image edge repeated). out = mix(p, b, amount)
uniform float amount;
vec4 effect(vec2 t, vec2 P) {
    vec4 b = vec4(0.0);
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
            b += texel(t + vec2(float(i), float(j))) * (2.0 - abs(float(i))) * (2.0 - abs(float(j)));
    return mix(texel(t), b / 16.0, amount);
}
