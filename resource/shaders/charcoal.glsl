/*$$$
<shader id="charcoalShader" prelude="neighbourhoodPrelude" label="Chalk &amp; Charcoal" category="artistic" vartype="custom" pixelLocal="false" margin="2">
    <var varname="strength" label="$$$/QKShader/Strength=Strength" type="number" default="3" min="0" max="8" numFactor="100"/>
</shader>
$$$*/
// e: the Sobel magnitude of L / 4 (image edge repeated); alpha kept.
// out = (1 - clamp(e strength, 0, 1)) mix(0.6, 1, L) in every channel
uniform float strength;
vec4 effect(vec2 t, vec2 P) {
    vec4 p = texel(t);
    float v = (1.0 - clamp(edge(t) * strength, 0.0, 1.0)) * mix(0.6, 1.0, luma(p));
    return vec4(vec3(v) * p.a, p.a);
}
