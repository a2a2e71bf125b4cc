/*$$$
<shader id="directionShader" label="Stroke direction" category="internal"/>
$$$*/
// The stroke direction map of the blurred half-size layer: strokes run along the edges,
// across the brightness gradient (Sobel of the luma, BT.601), and are long where the
// picture is flat. Red: the angle from -pi to pi as 0 to 1; green: 1 - |gradient| x 4,
// clamped; opaque. Beyond the border lies the border's own pixel.
// angle = atan(gy, gx) + pi/2 wrapped into [-pi, pi)
precision highp float;
uniform sampler2D qk_uniform_maintexture;
uniform vec2 qk_uniform_pixelsize;
uniform vec2 qk_uniform_imagesize;
varying vec2 v_uv;

float luma(vec2 t) {
    vec4 c = texture2D(qk_uniform_maintexture, clamp(t, vec2(0.5), qk_uniform_imagesize - 0.5) * qk_uniform_pixelsize);
    return dot(c.bgr, vec3(0.299, 0.587, 0.114));
}

void main() {
    vec2 t = floor(v_uv / qk_uniform_pixelsize) + 0.5;
    float tl = luma(t + vec2(-1.0, -1.0)), tc = luma(t + vec2(0.0, -1.0)), tr = luma(t + vec2(1.0, -1.0));
    float ml = luma(t + vec2(-1.0, 0.0)), mr = luma(t + vec2(1.0, 0.0));
    float bl = luma(t + vec2(-1.0, 1.0)), bc = luma(t + vec2(0.0, 1.0)), br = luma(t + vec2(1.0, 1.0));
    float gx = (tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl);
    float gy = (bl + 2.0 * bc + br) - (tl + 2.0 * tc + tr);
    float angle = atan(gy, gx + 1e-6) + 1.5707963;
    if (angle >= 3.1415927) angle -= 6.2831853;
    float length = 1.0 - clamp(sqrt(gx * gx + gy * gy) * 4.0, 0.0, 1.0);
    gl_FragColor = vec4(0.0, length, angle / 6.2831853 + 0.5, 1.0);
}
