/*$$$
<shader id="genericVertexShader" label="Vertex" category="internal"/>
$$$*/
// Positions arrive in surface pixels and go through the engine's projection; the texture
// coordinates pass on unchanged.
attribute vec2 qk_attrib_position;
attribute vec2 qk_attrib_texcoords;
uniform mat4 qk_uniform_modelviewprojectionmatrix;
varying vec2 v_uv;
void main() {
    v_uv = qk_attrib_texcoords;
    gl_Position = qk_uniform_modelviewprojectionmatrix * vec4(qk_attrib_position, 0.0, 1.0);
}
