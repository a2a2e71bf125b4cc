/*$$$
<shader id="multiplyParticleShader" label="Particle tint" category="internal"/>
$$$*/
// The atlas cell's colour times the tint, its alpha times the tint's: straight colour for
// the simple blend (colour by source alpha, alpha by one), whose sum is premultiplied
// again. Texels are premultiplied with red and blue exchanged; the tint is plain RGBA.
// out = (texel.rgb / texel.a x tint.bgr, texel.a x tint.a)
precision mediump float;
uniform sampler2D qk_uniform_texture0;
uniform vec4 tintColor;
varying vec2 v_uv;
void main() {
    vec4 t = texture2D(qk_uniform_texture0, v_uv);
    vec3 straight = t.a > 0.0 ? t.rgb / t.a : vec3(0.0);
    gl_FragColor = vec4(straight * tintColor.bgr, t.a * tintColor.a);
}
