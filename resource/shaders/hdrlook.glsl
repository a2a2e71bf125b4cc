/*$$$
<shader id="hdrLookShader" label="HDR Look" category="color" vartype="custom">
    <var varname="strength" label="$$$/QKShader/Strength=Strength" type="number" default="0.6" min="0" max="1" numFactor="100"/>
</shader>
$$$*/
// L = 0.299 r + 0.587 g + 0.114 b; alpha kept. An S curve and more colour:
// out = mix(c, smoothstep(0, 1, c), strength) + strength / 4 (c - L)
precision highp float;
uniform sampler2D qk_uniform_maintexture;
varying vec2 v_uv;
const vec3 kLuma = vec3(0.299, 0.587, 0.114);
uniform float strength;
vec3 effect(vec3 c, float L) {
    vec3 s = c * c * (3.0 - 2.0 * c);
    return mix(c, s, strength) + strength * 0.25 * (c - L);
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
