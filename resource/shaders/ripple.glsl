/*$$$
<shader id="ripple" prelude="neighbourhoodPrelude" label="Ripple" category="distort" vartype="custom" pixelLocal="false" margin="32">
    <var varname="amplitude" label="$$$/QKShader/Amplitude=Amplitude" type="number" default="8" min="0" max="30" doesScale="true"/>
    <var varname="wavelength" label="$$$/QKShader/Size=Size" type="number" default="40" min="8" max="200" doesScale="true"/>
</shader>
$$$*/
// P: the pixel centre in the document, C = (center / 2 + 0.5) x the document's size,
// d = P - C, r = |d|. Premultiplied bilinear sample (image edge repeated) at
// t + amplitude sin(2 pi r / wavelength) d / r; at the centre itself the pixel unmoved
uniform vec2 center;
uniform float amplitude;
uniform float wavelength;
vec4 effect(vec2 t, vec2 P) {
    vec2 d = P - (center * 0.5 + 0.5) * qk_uniform_imagesize;
    float r = length(d);
    if (r < 0.001) return bilinear(t);
    return bilinear(t + d * (amplitude * sin(6.2831853 * r / wavelength) / r));
}
