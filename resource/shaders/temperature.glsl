/*$$$
<shader id="temperatureShader" label="Temperature" category="adjust" vartype="custom">
    <var varname="temperature" label="$$$/QKShader/Temperature=Temperature" type="number" default="0" min="-1" max="1" numFactor="100" snapToZero="true"/>
    <var varname="tint" label="$$$/QKShader/Tint=Tint" type="number" default="0" min="-1" max="1" numFactor="100" snapToZero="true"/>
</shader>
$$$*/
// Alpha kept. out = c (1 + temperature (0.2, 0, -0.2) + tint (0, 0.15, 0))
precision highp float;
uniform sampler2D qk_uniform_maintexture;
varying vec2 v_uv;
const vec3 kLuma = vec3(0.299, 0.587, 0.114);
uniform float temperature;
uniform float tint;
vec3 effect(vec3 c, float L) { return c * (1.0 + temperature * vec3(0.2, 0.0, -0.2) + tint * vec3(0.0, 0.15, 0.0)); }

void main() {
    vec4 p = texture2D(qk_uniform_maintexture, v_uv);
    SHIFTCOMPS(p)
    vec3 c = p.a > 0.0 ? clamp(p.rgb / p.a, 0.0, 1.0) : vec3(0.0);
    float L = dot(c, kLuma);
    vec4 o = vec4(clamp(effect(c, L), 0.0, 1.0) * p.a, p.a);
    SHIFTCOMPS(o)
    gl_FragColor = o;
}
