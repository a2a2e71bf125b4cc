/*$$$
<shader id="monitorShader" prelude="neighbourhoodPrelude" label="TV Monitor" category="stylize" vartype="custom" pixelLocal="false" margin="0">
    <var varname="lineSize" label="$$$/QKShader/Line Size=Line Size" type="number" default="3" min="2" max="20" doesScale="true"/>
</shader>
$$$*/
// P: the pixel centre in the document; alpha kept. Scan lines as a triangle wave
// s = 2 |fract(P.y / lineSize) - 0.5|: out = c (0.9, 1.05, 0.95) mix(1, 0.55, s)
uniform float lineSize;
vec4 effect(vec2 t, vec2 P) {
    vec4 p = texel(t);
    float s = 2.0 * abs(fract(P.y / lineSize) - 0.5);
    vec3 c = straight(p) * vec3(0.9, 1.05, 0.95) * mix(1.0, 0.55, s);
    return vec4(clamp(c, 0.0, 1.0) * p.a, p.a);
}
