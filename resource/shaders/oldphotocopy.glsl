/*$$$
<shader id="oldPhotoCopyShader" label="Old Photocopy" category="artistic" vartype="custom" pixelLocal="false" margin="2">
    <var varname="contrast" label="$$$/QKShader/Contrast=Contrast" type="number" default="6" min="1" max="20" numPrecision="1"/>
</shader>
$$$*/
// m: the mean L of the 3 x 3 pixels around (image edge repeated); alpha kept.
// v = clamp((L - m) contrast + 0.5 L + 0.3, 0, 1); out = v (0.95, 0.93, 0.85)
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
uniform float contrast;
vec4 effect(vec2 t, vec2 P) {
    vec4 p = texel(t);
    float m = 0.0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) m += luma(texel(t + vec2(float(i), float(j))));
    float L = luma(p);
    float v = clamp((L - m / 9.0) * contrast + 0.5 * L + 0.3, 0.0, 1.0);
    return vec4(v * vec3(0.95, 0.93, 0.85) * p.a, p.a);
}

void main() {
    vec2 t = floor(v_uv / qk_uniform_pixelsize) + 0.5;
    vec2 P = t + image_pixeloffsetscale.xy * image_pixeloffsetscale.z;
    vec4 o = effect(t, P);
    SHIFTCOMPS(o)
    gl_FragColor = o;
}
