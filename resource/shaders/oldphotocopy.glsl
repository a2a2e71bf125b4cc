/*$$$
<shader id="oldPhotoCopyShader" prelude="neighbourhoodPrelude" label="Old Photocopy" category="artistic" vartype="custom" pixelLocal="false" margin="2">
    <var varname="contrast" label="$$$/QKShader/Contrast=Contrast" type="number" default="6" min="1" max="20" numPrecision="1"/>
</shader>
$$$*/
// m: the mean L of the 3 x 3 pixels around (image edge repeated); alpha kept.
// v = clamp((L - m) contrast + 0.5 L + 0.3, 0, 1); out = v (0.95, 0.93, 0.85)
uniform float contrast;
vec4 effect(vec2 t, vec2 P) {
    vec4 p = texel(t);
    float m = 0.0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) m += luma(texel(t + vec2(float(i), float(j))));
    float L = luma(p);
    float v = clamp((L - m / 9.0) * contrast + 0.5 * L + 0.3, 0.0, 1.0);
    return vec4(v * vec3(0.95, 0.93, 0.85) * p.a, p.a);
}
