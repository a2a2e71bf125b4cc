/*$$$
<shader id="replaceColorShader" label="Replace Color" category="adjust" vartype="custom">
    <var varname="sourceColor" label="$$$/QKShader/Color=Color" type="color" default="ff0000"/>
    <var varname="targetColor" label="$$$/QKShader/Replacement=Replacement" type="color" default="0000ff"/>
    <var varname="tolerance" label="$$$/QKShader/Tolerance=Tolerance" type="number" default="0.3" min="0.01" max="1" numFactor="100"/>
</shader>
$$$*/
// Alpha kept. w = clamp(1 - |c - sourceColor| / (sqrt(3) tolerance), 0, 1)
// out = c + w (targetColor - sourceColor)
precision highp float;
uniform sampler2D qk_uniform_maintexture;
varying vec2 v_uv;
const vec3 kLuma = vec3(0.299, 0.587, 0.114);
uniform vec3 sourceColor;
uniform vec3 targetColor;
uniform float tolerance;
vec3 effect(vec3 c, float L) {
    float w = clamp(1.0 - length(c - sourceColor) / (1.7320508 * max(tolerance, 0.01)), 0.0, 1.0);
    return c + w * (targetColor - sourceColor);
}

void main() {
    vec4 p = texture2D(qk_uniform_maintexture, v_uv);
    SHIFTCOMPS(p)
    vec3 c = p.a > 0.0 ? clamp(p.rgb / p.a, 0.0, 1.0) : vec3(0.0);
    float L = dot(c, kLuma);
    vec4 o = vec4(clamp(effect(c, L), 0.0, 1.0) * p.a, p.a);
    SHIFTCOMPS(o)
    gl_FragColor = o;
}
