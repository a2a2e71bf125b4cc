#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

// The steps one run of a program may take: its instructions, each counted once per turn of
// the loops around it. A loop whose count is a constant is bounded by the constant's value
// at the draw; any other loop by MAX_REPEAT.
struct GsaWork {
    struct Loop {
        int parent = -1;    // index of the enclosing loop, -1 at the top
        int constant = -1;  // constant register holding the count, -1 if computed
        uint8_t component = 0;
        uint64_t instructions = 0;  // directly inside, nested loops not counted
    };
    uint64_t instructions = 0;  // outside every loop
    std::vector<Loop> loops;    // a loop before the loops it holds

    // constants: the program kind's constant registers, 4 floats each.
    uint64_t steps(std::span<const float> constants) const;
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
    // A draw whose steps (vertex steps x vertices + fragment steps x target pixels) would pass
    // this is refused: nested loops can otherwise hold the GPU, and with it the application,
    // for minutes in one draw.
    static constexpr uint64_t MAX_STEPS_PER_DRAW = uint64_t(1) << 32;

    std::string vertexGlsl;
    std::string fragmentGlsl;
    uint8_t attributesRead = 0;  // bit i: va<i>
    GsaWork vertexWork;
    GsaWork fragmentWork;
    std::array<GsaSampler, 8> samplers{};
};

// Treats the bytes as hostile: a bad header, a short record, an unknown opcode or
// register, an index out of its bank, unbalanced blocks, a sampler the runtime cannot
// honour or a sampler read in a vertex program raise ArgumentError naming the program and
// the instruction.
GsaProgram translateGsa(std::span<const uint8_t> vertex, std::span<const uint8_t> fragment);

}  // namespace aeris::gpu
