/*$$$
<shader id="halftoneShader" prelude="neighbourhoodPrelude" label="Halftone Pattern" category="stylize" vartype="custom" pixelLocal="false" margin="0">
    <var varname="cellSize" label="$$$/QKShader/Size=Size" type="number" default="8" min="2" max="40" doesScale="true"/>
</shader>
$$$*/
// P: the pixel centre in the document (shrunk with a preview); alpha kept.
// q = mod(P, cellSize) / cellSize - 0.5; r = 2 |q|; dot radius = 0.75 (1 - L)
// ink = clamp((0.75 (1 - L) - r) cellSize / 2 + 0.5, 0, 1); out = 1 - ink in every channel
uniform float cellSize;
vec4 effect(vec2 t, vec2 P) {
    vec4 p = texel(t);
    vec2 q = mod(P, cellSize) / cellSize - 0.5;
    float r = 2.0 * length(q);
    float ink = clamp((0.75 * (1.0 - luma(p)) - r) * cellSize * 0.5 + 0.5, 0.0, 1.0);
    return vec4(vec3(1.0 - ink) * p.a, p.a);
}
