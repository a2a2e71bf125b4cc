#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/PixelView.h"
#include "extension/native/GLEngine.h"

namespace extension::native::test {

// The engine's test shaders (GLSL ES 1.00; GLShaders.TestShadersAreValidGLSLES100 checks them). Positions
// arrive in surface pixels and go through the engine's projection.
inline const char* const kGLVertexShader = R"(
attribute vec2 qk_attrib_position;
attribute vec2 qk_attrib_texcoords;
uniform mat4 qk_uniform_modelviewprojectionmatrix;
varying vec2 v_uv;
void main() {
    v_uv = qk_attrib_texcoords;
    gl_Position = qk_uniform_modelviewprojectionmatrix * vec4(qk_attrib_position, 0.0, 1.0);
}
)";

inline const char* const kGLIdentityShader = R"(
precision highp float;
uniform sampler2D qk_uniform_maintexture;
varying vec2 v_uv;
void main() { gl_FragColor = texture2D(qk_uniform_maintexture, v_uv); }
)";

// Each channel c becomes matrix · c + offset.
inline const char* const kGLColourMatrixShader = R"(
precision highp float;
uniform sampler2D qk_uniform_maintexture;
uniform mat4 u_matrix;
uniform vec4 u_offset;
varying vec2 v_uv;
void main() { gl_FragColor = u_matrix * texture2D(qk_uniform_maintexture, v_uv) + u_offset; }
)";

inline const char* const kGLConvolutionShader = R"(
precision highp float;
uniform sampler2D qk_uniform_maintexture;
uniform vec2 qk_uniform_pixelsize;
uniform float u_kernel[9];
varying vec2 v_uv;
void main() {
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            sum += u_kernel[j * 3 + i] *
                   texture2D(qk_uniform_maintexture, v_uv + vec2(float(i - 1), float(j - 1)) * qk_uniform_pixelsize);
    gl_FragColor = sum;
}
)";

inline const char* const kGLTwoTexturesShader = R"(
precision highp float;
uniform sampler2D qk_uniform_texture0;
uniform sampler2D qk_uniform_texture1;
varying vec2 v_uv;
void main() { gl_FragColor = 0.5 * texture2D(qk_uniform_texture0, v_uv) + 0.5 * texture2D(qk_uniform_texture1, v_uv); }
)";

// Half of each channel plus a quarter: one step of the ping-pong passes.
inline const char* const kGLHalveShader = R"(
precision highp float;
uniform sampler2D qk_uniform_maintexture;
varying vec2 v_uv;
void main() { gl_FragColor = texture2D(qk_uniform_maintexture, v_uv) * 0.5 + 64.0 / 255.0; }
)";

// Samples with a large bias: the smallest mipmap level where mipmaps are in use.
inline const char* const kGLBiasShader = R"(
precision highp float;
uniform sampler2D qk_uniform_maintexture;
uniform float u_bias;
varying vec2 v_uv;
void main() { gl_FragColor = texture2D(qk_uniform_maintexture, v_uv, u_bias); }
)";

// The engine's own uniforms as bytes: image size, surface size, and 100 where the pixel
// size is right.
inline const char* const kGLUniformsShader = R"(
precision highp float;
uniform vec2 qk_uniform_imagesize;
uniform vec2 qk_uniform_surfacesize;
uniform vec2 qk_uniform_pixelsize;
uniform int u_which;
void main() {
    if (u_which == 0)
        gl_FragColor = vec4(qk_uniform_imagesize, qk_uniform_surfacesize) / 255.0;
    else
        gl_FragColor = vec4(qk_uniform_pixelsize * qk_uniform_surfacesize * 100.0 / 255.0, 0.0, 1.0);
}
)";

// Row number (from the bottom) in red, column in green.
inline const char* const kGLCoordinatesShader = R"(
precision highp float;
void main() {
    gl_FragColor = vec4(mod(floor(gl_FragCoord.y), 256.0), mod(floor(gl_FragCoord.x), 256.0), 7.0, 255.0) / 255.0;
}
)";

// A shader that does not compile.
inline const char* const kGLBrokenShader = "precision highp float; void main() { gl_FragColor = nope; }";

// Command bytes for the interpreter, little-endian, strings padded to 4.
class GLBytes {
public:
    GLBytes& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(v >> (8 * i)));
        return *this;
    }
    GLBytes& i32(std::int32_t v) { return u32(std::uint32_t(v)); }
    GLBytes& f32(float v) {
        std::uint32_t u = 0;
        std::memcpy(&u, &v, 4);
        return u32(u);
    }
    GLBytes& text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        do bytes.push_back(0);
        while (bytes.size() % 4);
        return *this;
    }
    GLBytes& floats(const std::vector<float>& v) {
        u32(std::uint32_t(v.size()));
        for (float f : v) f32(f);
        return *this;
    }
    std::vector<std::uint8_t> bytes;
};

// Pixels in a plain buffer, rows `stride` bytes apart.
struct GLImage {
    GLImage(std::uint32_t w, std::uint32_t h, std::size_t strideBytes = 0)
        : width(w), height(h), stride(strideBytes ? strideBytes : std::size_t(w) * 4), bytes(stride * h, 0) {}
    codec::PixelView view() { return codec::PixelView{bytes.data(), width, height, stride, true}; }
    std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return bytes.data() + y * stride + x * 4; }
    std::uint32_t width, height;
    std::size_t stride;
    std::vector<std::uint8_t> bytes;
};

}  // namespace extension::native::test
