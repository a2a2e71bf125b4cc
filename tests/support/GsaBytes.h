/*
 * Builds shader bytecode by hand: dst, src and sampler each encode one operand, and Program::op
 * appends them after an opcode behind a seven-byte header. Multi-byte values are written low byte
 * first.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

// Hand-encoded GSA programs for tests below the assembler (it lives above the runtime).
namespace gsa {

enum Reg : uint8_t { VA = 0, VC = 1, VT = 2, OUT = 3, V = 4, FS = 5 };

struct Field {
    std::vector<uint8_t> bytes;
};

inline void put16(std::vector<uint8_t>& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

inline Field dst(Reg type, unsigned index, uint8_t mask = 0xF) {
    Field f;
    put16(f.bytes, index);
    f.bytes.push_back(mask);
    f.bytes.push_back(type);
    return f;
}

// Eight bytes, against four for a destination. The swizzle holds two bits per component, x lowest:
// 0xE4 is 11 10 01 00, so xyzw is read unchanged.
inline Field src(Reg type, unsigned index, uint8_t swizzle = 0xE4) {
    Field f;
    put16(f.bytes, index);
    f.bytes.push_back(0);
    f.bytes.push_back(swizzle);
    f.bytes.push_back(type);
    f.bytes.push_back(0);
    put16(f.bytes, 0);
    return f;
}

// wrap 1 repeat, filter 1 linear.
inline Field sampler(unsigned index, bool linear = false, bool repeat = false) {
    Field f;
    put16(f.bytes, index);
    f.bytes.push_back(0);
    f.bytes.push_back(0);
    // The low byte 5 is FS, at the same offset where src puts its register type. Linear with
    // repeat gives 0x10100005.
    put32(f.bytes, 5u | (repeat ? 1u << 20 : 0) | (linear ? 1u << 28 : 0));
    return f;
}

struct Program {
    std::vector<uint8_t> bytes;
    explicit Program(bool fragment) : bytes{0xA0, 1, 0, 0, 0, 0xA1, uint8_t(fragment ? 1 : 0)} {}
    Program& op(uint32_t code, std::initializer_list<Field> fields) {
        size_t start = bytes.size();
        put32(bytes, code);
        for (const Field& f : fields) bytes.insert(bytes.end(), f.bytes.begin(), f.bytes.end());
        // Every instruction takes 24 bytes: opcode 4, destination 4, two sources of 8. MOV fills
        // 16 and gets 8 zeros; TEX fills all 24. Fields must come in that order, and anything
        // longer would be cut off.
        bytes.resize(start + 24, 0);
        return *this;
    }
};

constexpr uint32_t MOV = 0x00, TEX = 0x28;

// op = va0, v0 = va1.
inline std::vector<uint8_t> passVertex() {
    return Program(false).op(MOV, {dst(OUT, 0), src(VA, 0)}).op(MOV, {dst(V, 0), src(VA, 1)}).bytes;
}
// oc = fc0.
inline std::vector<uint8_t> colourFragment() { return Program(true).op(MOV, {dst(OUT, 0), src(VC, 0)}).bytes; }
// oc = fs0 at v0.
inline std::vector<uint8_t> textureFragment(bool linear = false, bool repeat = false) {
    return Program(true)
        .op(TEX, {dst(VT, 0), src(V, 0), sampler(0, linear, repeat)})
        .op(MOV, {dst(OUT, 0), src(VT, 0)})
        .bytes;
}

}  // namespace gsa
