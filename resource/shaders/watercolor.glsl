/*$$$
<shader id="aquarellShader" prelude="neighbourhoodPrelude" label="Watercolor" category="artistic" vartype="custom" pixelLocal="false" margin="2">
    <var varname="softness" label="$$$/QKShader/Softness=Softness" type="number" default="0.7" min="0" max="1" numFactor="100"/>
    <var varname="edges" label="$$$/QKShader/Edges=Edges" type="number" default="1.5" min="0" max="4"/>
</shader>
$$$*/
// Texture 2: the colour map (half size, premultiplied), read bilinearly at P / lumsize.
// With c the straight colour of the pixel, m that of the map, e the Sobel edge:
// o = clamp(mix(c, m, softness) (1 - 0.5 clamp(edges e, 0, 1)), 0, 1), alpha kept
uniform sampler2D qk_uniform_texture2;
uniform vec2 lumsize;
uniform float softness;
uniform float edges;
vec4 effect(vec2 t, vec2 P) {
    vec4 p = texel(t);
    vec4 m = texture2D(qk_uniform_texture2, P / lumsize);
    SHIFTCOMPS(m)
    vec3 c = mix(straight(p), straight(m), softness) * (1.0 - 0.5 * clamp(edges * edge(t), 0.0, 1.0));
    return vec4(clamp(c, 0.0, 1.0) * p.a, p.a);
}
