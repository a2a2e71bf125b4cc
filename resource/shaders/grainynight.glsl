/*$$$
<shader id="grainyNightShader" prelude="neighbourhoodPrelude" label="Grainy Night" category="stylize" vartype="custom" pixelLocal="false" margin="0">
    <var varname="grain" label="$$$/QKShader/Grain=Grain" type="number" default="0.15" min="0" max="0.5" numFactor="100"/>
</shader>
$$$*/
// P: the pixel centre in the document, i = floor(P); alpha kept. Grain from whole
// numbers only, so that it is the same everywhere: h = mod(37 i.x + 101 i.y, 256) / 255
// out = 0.7 mix(L, c, 0.3) + (h - 0.5) grain
uniform float grain;
vec4 effect(vec2 t, vec2 P) {
    vec4 p = texel(t);
    vec3 c = straight(p);
    vec2 i = floor(P);
    float h = mod(37.0 * i.x + 101.0 * i.y, 256.0) / 255.0;
    vec3 o = 0.7 * mix(vec3(dot(c, kLuma)), c, 0.3) + (h - 0.5) * grain;
    return vec4(clamp(o, 0.0, 1.0) * p.a, p.a);
}
