/*$$$
<shader id="graphicPenShader" prelude="neighbourhoodPrelude" label="Graphic Pen" category="artistic" vartype="custom" pixelLocal="false" margin="2">
    <var varname="strength" label="$$$/QKShader/Strength=Strength" type="number" default="2" min="0" max="5" numFactor="100"/>
    <var varname="spacing" label="$$$/QKShader/Spacing=Spacing" type="number" default="5" min="2" max="20" doesScale="true"/>
</shader>
$$$*/
// P: the pixel centre in the document; e: the Sobel magnitude of L / 4 (image edge
// repeated); alpha kept. s = 2 |fract((P.x - P.y) / spacing) - 0.5|
// line = clamp(((1 - L) - s) 8 + 0.5, 0, 1); out = 1 - max(clamp(e strength, 0, 1), 0.8 line)
uniform float strength;
uniform float spacing;
vec4 effect(vec2 t, vec2 P) {
    vec4 p = texel(t);
    float s = 2.0 * abs(fract((P.x - P.y) / spacing) - 0.5);
    float line = clamp(((1.0 - luma(p)) - s) * 8.0 + 0.5, 0.0, 1.0);
    float v = 1.0 - max(clamp(edge(t) * strength, 0.0, 1.0), 0.8 * line);
    return vec4(vec3(v) * p.a, p.a);
}
