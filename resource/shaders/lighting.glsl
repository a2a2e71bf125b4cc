/*$$$
<shader id="lighting" prelude="neighbourhoodPrelude" label="Lighting" category="render" vartype="custom" pixelLocal="false" margin="2">
    <var varname="intensity" label="$$$/QKShader/Intensity=Intensity" type="number" default="1.2" min="0" max="3" numFactor="100"/>
    <var varname="ambient" label="$$$/QKShader/Ambient=Ambient" type="number" default="0.2" min="0" max="1" numFactor="100"/>
    <var varname="depth" label="$$$/QKShader/Depth=Depth" type="number" default="3" min="0" max="10"/>
</shader>
$$$*/
// Texture 1: the height map, h = premultiplied luminance (edge repeated, like the image).
// N = normalize(-depth dh/dx, -depth dh/dy, 1) from central differences of h. The light
// vector V: lightLocation (a direction) for a directional light (lightType 0), else
// lightLocation - (P, 0); Ln = normalize(V + (0, 0, 1e-4)). A spot (lightType 2) aims at
// (targetLocation, 0): D = normalize(targetLocation - lightLocation.xy, -lightLocation.z),
// spot = clamp((dot(-Ln, D) - 0.8) 5, 0, 1), else 1.
// o = clamp(straight colour (ambient + intensity max(dot(N, Ln), 0) spot), 0, 1), alpha kept
uniform sampler2D qk_uniform_texture1;
uniform float lightType;
uniform vec3 lightLocation;
uniform vec2 targetLocation;
uniform float intensity;
uniform float ambient;
uniform float depth;
float heightAt(vec2 t) {
    vec2 limit = qk_uniform_imagesize - image_pixeloffsetscale.xy * image_pixeloffsetscale.z;
    vec4 h = texture2D(qk_uniform_texture1, clamp(t, vec2(0.5), limit - 0.5) * qk_uniform_pixelsize);
    SHIFTCOMPS(h)
    return dot(h.rgb, kLuma);
}
vec4 effect(vec2 t, vec2 P) {
    vec4 p = texel(t);
    float dx = (heightAt(t + vec2(1.0, 0.0)) - heightAt(t - vec2(1.0, 0.0))) * 0.5;
    float dy = (heightAt(t + vec2(0.0, 1.0)) - heightAt(t - vec2(0.0, 1.0))) * 0.5;
    vec3 N = normalize(vec3(-depth * dx, -depth * dy, 1.0));
    vec3 V = lightType < 0.5 ? lightLocation : lightLocation - vec3(P, 0.0);
    vec3 Ln = normalize(V + vec3(0.0, 0.0, 1e-4));
    float spot = 1.0;
    if (lightType > 1.5) {
        vec3 D = normalize(vec3(targetLocation - lightLocation.xy, -lightLocation.z));
        spot = clamp((dot(-Ln, D) - 0.8) * 5.0, 0.0, 1.0);
    }
    vec3 c = straight(p) * (ambient + intensity * max(dot(N, Ln), 0.0) * spot);
    return vec4(clamp(c, 0.0, 1.0) * p.a, p.a);
}
