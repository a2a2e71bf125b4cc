/*$$$
<shader id="transformVertexShader" label="Particle vertex" category="internal"/>
$$$*/
// One textured quad of the brush effects, placed in render-target pixels. Attribute 0
// holds the quad's corners in cell pixels, attribute 1 the engine's corner coordinates
// (0 or 1, in the same order). The atlas holds texTessel columns by rows of cells, taken
// column by column: cell n = texIndex.x x rows + texIndex.y (modulo the cell count) lies
// in column floor(n / rows), row n mod rows, bitmap row 0 at texture row 0. Every atlas
// side is a power of two, so the cell fractions need no surface correction.
// p = quadMatrix (corner, 1); uv = (cell + corner01) / texTessel
attribute vec2 qk_attrib_position;
attribute vec2 qk_attrib_texcoords;
uniform mat4 qk_uniform_modelviewprojectionmatrix;
uniform mat3 quadMatrix;
uniform vec2 texTessel;
uniform vec2 texIndex;
varying vec2 v_uv;
void main() {
    float cells = texTessel.x * texTessel.y;
    float n = mod(floor(texIndex.x * texTessel.y + texIndex.y + 0.5), cells);
    vec2 cell = vec2(floor((n + 0.5) / texTessel.y), mod(n, texTessel.y));
    v_uv = (cell + qk_attrib_texcoords) / texTessel;
    vec3 p = quadMatrix * vec3(qk_attrib_position, 1.0);
    gl_Position = qk_uniform_modelviewprojectionmatrix * vec4(p.xy, 0.0, 1.0);
}
