/*$$$
<shader id="aquireMatchColorShader" label="Match Color Measure" category="internal"/>
$$$*/
// The quantities match colour compares, of the straight colour c of every pixel that
// shows: L = 0.299 r + 0.587 g + 0.114 b, X = 0.5 + 0.564 (b - L), Y = 0.5 + 0.713 (r - L),
// written opaque as (L, X, Y) into red, green and blue; a fully transparent pixel stays 0
precision highp float;
uniform sampler2D qk_uniform_maintexture;
varying vec2 v_uv;
void main() {
    vec4 p = texture2D(qk_uniform_maintexture, v_uv);
    SHIFTCOMPS(p)
    vec4 o = vec4(0.0);
    if (p.a > 0.0) {
        vec3 c = clamp(p.rgb / p.a, 0.0, 1.0);
        float L = dot(c, vec3(0.299, 0.587, 0.114));
        o = vec4(L, clamp(0.5 + 0.564 * (c.b - L), 0.0, 1.0), clamp(0.5 + 0.713 * (c.r - L), 0.0, 1.0), 1.0);
    }
    SHIFTCOMPS(o)
    gl_FragColor = o;
}
