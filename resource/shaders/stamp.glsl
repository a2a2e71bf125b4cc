/*$$$
<shader id="stampShader" prelude="neighbourhoodPrelude" label="Stamp Pattern" category="stylize" vartype="custom" pixelLocal="false" margin="0">
    <var varname="spacing" label="$$$/QKShader/Spacing=Spacing" type="number" default="6" min="2" max="30" doesScale="true"/>
</shader>
$$$*/
// P: the pixel centre in the document; alpha kept. A diagonal triangle wave
// s = 2 |fract((P.x + P.y) / spacing) - 0.5| sets the threshold:
// out = clamp((L - mix(0.2, 0.8, s)) 16 + 0.5, 0, 1) in every channel
uniform float spacing;
vec4 effect(vec2 t, vec2 P) {
    vec4 p = texel(t);
    float s = 2.0 * abs(fract((P.x + P.y) / spacing) - 0.5);
    float v = clamp((luma(p) - mix(0.2, 0.8, s)) * 16.0 + 0.5, 0.0, 1.0);
    return vec4(vec3(v) * p.a, p.a);
}
