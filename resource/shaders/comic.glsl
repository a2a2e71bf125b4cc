/*$$$
<shader id="comicShader" prelude="neighbourhoodPrelude" label="Comic" category="artistic" vartype="custom" pixelLocal="false" margin="2">
    <var varname="edges" label="$$$/QKShader/Edges=Edges" type="number" default="3" min="0" max="8" numFactor="100"/>
</shader>
$$$*/
// e: the Sobel magnitude of L / 4 (image edge repeated); alpha kept. Colour in four
// steps as in Posterize (y = 3 c): q = (floor(y) + clamp((fract(y) - 0.5) 8 + 0.5, 0, 1)) / 3
// out = q (1 - clamp(e edges, 0, 1))
uniform float edges;
vec4 effect(vec2 t, vec2 P) {
    vec4 p = texel(t);
    vec3 y = straight(p) * 3.0;
    vec3 q = (floor(y) + clamp((fract(y) - 0.5) * 8.0 + 0.5, 0.0, 1.0)) / 3.0;
    vec3 o = q * (1.0 - clamp(edge(t) * edges, 0.0, 1.0));
    return vec4(clamp(o, 0.0, 1.0) * p.a, p.a);
}
