/*$$$
<shader id="paletteShader" label="Palette" category="internal"/>
$$$*/
// The colour map of the watercolour: each straight channel to the nearest of five levels,
// q = floor(4 c + 0.5 + 1 / 1024) / 4 (off the ties of premultiplied ratios); alpha kept
precision highp float;
uniform sampler2D qk_uniform_maintexture;
varying vec2 v_uv;
void main() {
    vec4 p = texture2D(qk_uniform_maintexture, v_uv);
    SHIFTCOMPS(p)
    vec3 c = p.a > 0.0 ? clamp(p.rgb / p.a, 0.0, 1.0) : vec3(0.0);
    vec4 o = vec4(floor(c * 4.0 + 0.5009765625) / 4.0 * p.a, p.a);
    SHIFTCOMPS(o)
    gl_FragColor = o;
}
