/*$$$
<shader id="matchColorShader" label="Match Color" category="color" vartype="custom">
    <var varname="amount" label="$$$/QKShader/Amount=Amount" type="number" default="1" min="0" max="1" numFactor="100"/>
</shader>
$$$*/
// The straight colour c as L, X, Y (as the measuring shader writes them); each moved by
// its weights w (scale, offset): v' = w.x v + w.y; back to colour
// r = L' + (Y' - 0.5) / 0.713, b = L' + (X' - 0.5) / 0.564, g = (L' - 0.299 r - 0.114 b) / 0.587,
// clamped; out = mix(c, that, amount), alpha kept
precision highp float;
uniform sampler2D qk_uniform_maintexture;
varying vec2 v_uv;
uniform vec3 lumWeights;
uniform vec3 xWeights;
uniform vec3 yWeights;
uniform float amount;
void main() {
    vec4 p = texture2D(qk_uniform_maintexture, v_uv);
    SHIFTCOMPS(p)
    vec3 c = p.a > 0.0 ? clamp(p.rgb / p.a, 0.0, 1.0) : vec3(0.0);
    float L = dot(c, vec3(0.299, 0.587, 0.114));
    float X = 0.5 + 0.564 * (c.b - L), Y = 0.5 + 0.713 * (c.r - L);
    L = lumWeights.x * L + lumWeights.y;
    X = xWeights.x * X + xWeights.y;
    Y = yWeights.x * Y + yWeights.y;
    float r = L + (Y - 0.5) / 0.713, b = L + (X - 0.5) / 0.564;
    vec3 m = clamp(vec3(r, (L - 0.299 * r - 0.114 * b) / 0.587, b), 0.0, 1.0);
    vec4 o = vec4(mix(c, m, amount) * p.a, p.a);
    SHIFTCOMPS(o)
    gl_FragColor = o;
}
