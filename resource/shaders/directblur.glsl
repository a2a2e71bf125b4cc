/*$$$
<shader id="directionalBlurShader" prelude="neighbourhoodPrelude" label="Directional Blur" category="stylize" vartype="custom" pixelLocal="false" margin="32">
    <var varname="angle" label="$$$/QKShader/Angle=Angle" type="angle" default="0" min="0" max="360"/>
    <var varname="blurDistance" label="$$$/QKShader/Distance=Distance" type="number" default="10" min="0" max="30" doesScale="true"/>
</shader>
$$$*/
// Premultiplied; d = (cos, sin)(angle degrees); nine bilinear samples (weights
// computed here, image edge repeated) at t + d blurDistance k / 4, k = -4..4:
// out = mean of the samples
uniform float angle;
uniform float blurDistance;
vec4 effect(vec2 t, vec2 P) {
    float r = radians(angle);
    vec2 d = vec2(cos(r), sin(r)) * blurDistance * 0.25;
    vec4 sum = vec4(0.0);
    for (int k = -4; k <= 4; ++k) sum += bilinear(t + d * float(k));
    return sum / 9.0;
}
