/*$$$
<shader id="sizeShader" label="Size" category="internal"/>
$$$*/
// One pass moves the selection's edge by one pixel: each channel becomes the largest
// (type 0, grow) or the smallest (type 1, shrink) of the pixel and its four neighbours, a
// 3 x 3 cross. Beyond the document's border lies the border's own pixel, so a selection
// that reaches the border keeps it.
// out = type < 0.5 ? max(c, l, r, u, d) : min(c, l, r, u, d)
precision highp float;
uniform sampler2D qk_uniform_maintexture;
uniform vec2 qk_uniform_pixelsize;
uniform vec2 qk_uniform_imagesize;
uniform float type;
varying vec2 v_uv;

vec4 at(vec2 t) { return texture2D(qk_uniform_maintexture, clamp(t, vec2(0.5), qk_uniform_imagesize - 0.5) * qk_uniform_pixelsize); }

void main() {
    vec2 t = floor(v_uv / qk_uniform_pixelsize) + 0.5;
    vec4 c = at(t);
    vec4 l = at(t + vec2(-1.0, 0.0));
    vec4 r = at(t + vec2(1.0, 0.0));
    vec4 u = at(t + vec2(0.0, -1.0));
    vec4 d = at(t + vec2(0.0, 1.0));
    vec4 grown = max(max(max(c, l), max(r, u)), d);
    vec4 shrunk = min(min(min(c, l), min(r, u)), d);
    gl_FragColor = type < 0.5 ? grown : shrunk;
}
