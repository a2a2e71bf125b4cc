/*$$$
<shader id="glassShader" prelude="neighbourhoodPrelude" label="Glass" category="stylize" vartype="custom" pixelLocal="false" margin="24">
    <var varname="amplitude" label="$$$/QKShader/Amplitude=Amplitude" type="number" default="5" min="0" max="20" doesScale="true"/>
    <var varname="waveSize" label="$$$/QKShader/Size=Size" type="number" default="24" min="4" max="100" doesScale="true"/>
</shader>
$$$*/
// P: the pixel centre in the document. Premultiplied bilinear sample (image edge
// repeated) at t + amplitude (sin(2 pi P.y / waveSize), sin(2 pi P.x / waveSize))
uniform float amplitude;
uniform float waveSize;
vec4 effect(vec2 t, vec2 P) {
    vec2 s = sin(6.2831853 * P.yx / waveSize);
    return bilinear(t + amplitude * s);
}
