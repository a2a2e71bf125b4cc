/*$$$
<shader id="neighbourhoodPrelude" category="prelude"/>
$$$*/
// The frame of the effects that read around their pixel: the shader library joins it
// before the program of every shader whose header names it as its prelude. That program
// defines effect(t, P), t the texel centre in the tile's texture, P the pixel centre in the
// document, and may use the helpers here.
precision highp float;
uniform sampler2D qk_uniform_maintexture;
uniform vec2 qk_uniform_pixelsize;
uniform vec2 qk_uniform_imagesize;
uniform vec4 image_pixeloffsetscale;
varying vec2 v_uv;
const vec3 kLuma = vec3(0.299, 0.587, 0.114);

// The texel at t (texel centres at i + 0.5), clamped to the image: beyond the document's
// border lies its edge, also in a tile whose texture holds stale pixels there.
vec4 texel(vec2 t) {
    vec2 limit = qk_uniform_imagesize - image_pixeloffsetscale.xy * image_pixeloffsetscale.z;
    vec4 p = texture2D(qk_uniform_maintexture, clamp(t, vec2(0.5), limit - 0.5) * qk_uniform_pixelsize);
    SHIFTCOMPS(p)
    return p;
}
// Bilinear between the four texels around t, weighed here so that it is the same on
// every renderer.
vec4 bilinear(vec2 t) {
    vec2 f = t - 0.5;
    vec2 i = floor(f);
    vec2 w = f - i;
    vec4 top = mix(texel(i + vec2(0.5, 0.5)), texel(i + vec2(1.5, 0.5)), w.x);
    vec4 bottom = mix(texel(i + vec2(0.5, 1.5)), texel(i + vec2(1.5, 1.5)), w.x);
    return mix(top, bottom, w.y);
}
vec3 straight(vec4 p) { return p.a > 0.0 ? clamp(p.rgb / p.a, 0.0, 1.0) : vec3(0.0); }
float luma(vec4 p) { return dot(straight(p), kLuma); }
// Sobel magnitude of the luminance around the texel centre t.
float edge(vec2 t) {
    float a = luma(texel(t + vec2(-1.0, -1.0))), b = luma(texel(t + vec2(0.0, -1.0))), c = luma(texel(t + vec2(1.0, -1.0)));
    float d = luma(texel(t + vec2(-1.0, 0.0))), f = luma(texel(t + vec2(1.0, 0.0)));
    float g = luma(texel(t + vec2(-1.0, 1.0))), h = luma(texel(t + vec2(0.0, 1.0))), k = luma(texel(t + vec2(1.0, 1.0)));
    float gx = (c + 2.0 * f + k) - (a + 2.0 * d + g);
    float gy = (g + 2.0 * h + k) - (a + 2.0 * b + c);
    return length(vec2(gx, gy)) * 0.25;
}
vec4 effect(vec2 t, vec2 P);

void main() {
    vec2 t = floor(v_uv / qk_uniform_pixelsize) + 0.5;
    vec2 P = t + image_pixeloffsetscale.xy * image_pixeloffsetscale.z;
    vec4 o = effect(t, P);
    SHIFTCOMPS(o)
    gl_FragColor = o;
}
