/*$$$
<shader id="pencilShader" prelude="neighbourhoodPrelude" label="Pencil" category="artistic" vartype="custom" pixelLocal="false" margin="2">
    <var varname="strength" label="$$$/QKShader/Strength=Strength" type="number" default="4" min="0" max="10" numFactor="100"/>
</shader>
$$$*/
// e: the Sobel magnitude of L / 4 (image edge repeated); alpha kept.
// out = clamp(1 - e strength, 0, 1) mix(0.85, 1, L) in every channel
uniform float strength;
vec4 effect(vec2 t, vec2 P) {
    vec4 p = texel(t);
    float v = clamp(1.0 - edge(t) * strength, 0.0, 1.0) * mix(0.85, 1.0, luma(p));
    return vec4(vec3(v) * p.a, p.a);
}
