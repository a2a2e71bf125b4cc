#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace aeris::gpu {

// How a program samples one texture unit; GL keeps these on the texture, so the
// context applies them when it binds a texture for a draw. Mipmap options are accepted
// and sample level 0 (textures are uploaded with one level); the special flags
// (centroid, single, depth) change nothing.
struct GsaSampler {
    bool used = false;
    bool linear = false;
    bool repeat = false;
};

// A vertex and fragment program pair in GSA bytes, translated to GLSL ES 1.00.
//
// Conventions carried into the GLSL: the vertex program's op.y is negated and its z
// mapped from 0..w to -w..w, so that clip-space top lands on row 0 of every target;
// varyings, outputs and temporaries are locals (readable, zero at start); constants are
// the uniform arrays vc[128] and fc[28]; attribute i is "va<i>", sampler i "fs<i>".
// `rep` runs at most MAX_REPEAT times, and at most two loops nest.
struct GsaProgram {
    static constexpr int MAX_REPEAT = 256;

    std::string vertexGlsl;
    std::string fragmentGlsl;
    uint8_t attributesRead = 0;  // bit i: va<i>
    std::array<GsaSampler, 8> samplers{};
};

// Treats the bytes as hostile: a bad header, a short record, an unknown opcode or
// register, an index out of its bank, unbalanced blocks or a sampler the runtime cannot
// honour raise ArgumentError naming the program and the instruction.
GsaProgram translateGsa(std::span<const uint8_t> vertex, std::span<const uint8_t> fragment);

}  // namespace aeris::gpu
