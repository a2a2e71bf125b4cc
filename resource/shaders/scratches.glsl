/*$$$
<shader id="scratches" prelude="neighbourhoodPrelude" label="Scratches" category="stylize" vartype="custom" pixelLocal="false">
    <var varname="amount" label="$$$/QKShader/Amount=Amount" type="number" default="0.8" min="0" max="1" numFactor="100"/>
</shader>
$$$*/
// Texture 1: the 512 x 512 scratch map s (premultiplied), repeated over the document from
// its top left; Q = floor(P / scale) the document pixel. With c the straight colour and a
// the alpha of the pixel: o = mix(c, straight(s), amount s.a) at s = map[Q mod 512], alpha a
uniform sampler2D qk_uniform_texture1;
uniform float amount;
vec4 effect(vec2 t, vec2 P) {
    vec4 p = texel(t);
    float z = image_pixeloffsetscale.z > 0.0 ? image_pixeloffsetscale.z : 1.0;
    vec4 s = texture2D(qk_uniform_texture1, (mod(floor(P / z), 512.0) + 0.5) / 512.0);
    SHIFTCOMPS(s)
    return vec4(mix(straight(p), straight(s), amount * s.a) * p.a, p.a);
}
