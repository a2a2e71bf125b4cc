/*
 * Turns a pair of GSA bytecode programs into GLSL ES source and a record of the work they do.
 * translateGsa runs one Translator over each program; it walks the fixed-size records, adds a line
 * of GLSL for each, and notes on the way which attributes, varyings, samplers and loops are used.
 * Those notes must be complete before the declarations are written, so both bodies are translated
 * first and the shader texts put together around them. Anything malformed throws ArgumentError, so
 * no partial program comes out. GsaWork::steps later combines the loop record with constant values
 * to estimate the instructions run.
 */
#include "aeris/gpu/GsaTranslator.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "aeris/core/Errors.h"

namespace aeris::gpu {

namespace {

// The header is byte 0xA0, a four-byte version that must be 1, byte 0xA1, and a byte that is 1 for
// fragment and 0 for vertex programs.
constexpr size_t HEADER = 7;
// A record holds the opcode in bytes 0 to 3, the destination in 4 to 7 (index, write mask, type)
// and two eight-byte operands at 8 and 16.
constexpr size_t RECORD = 24;
constexpr size_t MAX_INSTRUCTIONS = 256;
constexpr int MAX_NESTING = 4;
constexpr int MAX_LOOPS = 2;

// These values are compared with the type bytes in the bytecode, so they cannot be renumbered.
enum RegType : uint8_t { ATTR = 0, CONST = 1, TEMP = 2, OUT = 3, VARY = 4, SAMPLER = 5 };

// The position of each name is its opcode number in the bytecode. SOURCES is indexed by it, and
// the comparison table in translate() relies on IFZ to IEL being consecutive and in this order, so
// nothing may be inserted or moved.
enum Op : uint32_t {
    MOV,
    ADD,
    SUB,
    MUL,
    DIV,
    RCP,
    MIN,
    MAX,
    FRC,
    SQT,
    RSQ,
    POW,
    LOG,
    EXP,
    NRM,
    SIN,
    COS,
    CRS,
    DP3,
    DP4,
    ABS,
    NEG,
    SAT,
    M33,
    M44,
    M34,
    IFZ,
    INZ,
    IFE,
    INE,
    IFG,
    IFL,
    IEG,
    IEL,
    ELS,
    EIF,
    REP,
    ERP,
    BRK,
    KIL,
    TEX,
    SGE,
    SLT,
    SGN,
    OP_COUNT
};

// Operands read by each opcode (sources only; the destination is separate).
constexpr int SOURCES[OP_COUNT] = {1, 2, 2, 2, 2, 1, 2, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1,
                                   1, 2, 2, 2, 1, 1, 2, 2, 2, 2, 2, 2, 0, 0, 1, 0, 0, 1, 2, 2, 2, 1};

// Assembles little-endian values byte by byte, whatever the host's byte order: 0x34, 0x12 gives
// 0x1234. Records start at offset 7, so a wider load would also be unaligned.
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

const char* const COMPONENTS = "xyzw";

// Holds the state of one program's translation. The usage notes build up as the body is written,
// so an object serves for one call of translate().
struct Translator {
    Translator(bool frag, const char* k, std::span<const uint8_t> b) : fragment(frag), kind(k), bytes(b) {}

    bool fragment;
    const char* kind;
    std::span<const uint8_t> bytes;
    // Counts from 1 while records are read; 0 means the error concerns the program as a whole, and
    // fail() then names no instruction.
    size_t instruction = 0;
    std::string body;
    // One bit per register, bit 0 for va0; varyingsUsed is laid out the same way for v0 to v7. Set
    // by name() for reads and writes alike.
    uint8_t attributes = 0;
    uint8_t varyingsUsed = 0;
    std::array<GsaSampler, 8> samplers{};
    GsaWork work;
    std::vector<int> openLoops;  // indices into work.loops, innermost last
    // The fragment program is one tex of a nearest, clamped texel into the whole of oc.
    bool copiesNearestTexel = false;

    [[noreturn]] void fail(const std::string& why) const {
        std::string where = instruction ? " in instruction " + std::to_string(instruction) : "";
        throw ArgumentError(std::string("The ") + kind + " program is not valid: " + why + where + ".");
    }

    // A size of 0 means this kind of program has no such bank, which checkIndex turns into an
    // error.
    int bankSize(uint8_t type) const {
        switch (type) {
            case ATTR: return fragment ? 0 : 8;
            case CONST: return fragment ? 28 : 128;
            case TEMP: return 8;
            case OUT: return 1;
            case VARY: return 8;
            case SAMPLER: return fragment ? 8 : 0;
            default: return 0;
        }
    }

    // Gives the GLSL name and also marks attributes and varyings as used, which is what gets them
    // declared. The index must have passed checkIndex, since a bit above 7 would be lost in the
    // eight-bit masks.
    std::string name(uint8_t type, unsigned index) {
        switch (type) {
            case ATTR: attributes |= uint8_t(1u << index); return "va" + std::to_string(index);
            case CONST: return std::string(fragment ? "fc[" : "vc[") + std::to_string(index) + "]";
            case TEMP: return (fragment ? "ft" : "vt") + std::to_string(index);
            case OUT: return fragment ? "oc" : "op";
            case VARY: varyingsUsed |= uint8_t(1u << index); return "v" + std::to_string(index);
            default: fail("register type " + std::to_string(type) + " cannot be read");
        }
    }

    // `extra` is the matrix row, so that a matrix running past its bank is caught: in a vertex
    // program, row 3 of one starting at vc125 would be 128, beyond the last index of 127.
    void checkIndex(uint8_t type, unsigned index, int extra = 0) {
        int size = bankSize(type);
        if (size == 0) fail("unknown register type " + std::to_string(type));
        if (int(index) + extra >= size)
            fail("register index " + std::to_string(index + extra) + " is beyond its bank of " + std::to_string(size));
    }

    // A source register, `row` registers on (matrix rows), without swizzle.
    std::string sourceRegister(const uint8_t* f, int row = 0) {
        unsigned index = u16(f);
        uint8_t offset = f[2];
        uint8_t type = f[4];
        uint8_t indexType = f[5];
        uint16_t rel = u16(f + 6);
        if (type == OUT || type == SAMPLER) fail("register type " + std::to_string(type) + " cannot be read");
        // The top bit of the last field selects relative addressing. Without it, the first field
        // is the register's own index.
        if (!(rel & 0x8000)) {
            checkIndex(type, index, row);
            return name(type, index + row);
        }
        if (fragment) fail("relative addressing is only for vertex programs");
        if (type != CONST) fail("relative addressing reaches only constants");
        if (rel & 0x7FFC) fail("bad relative addressing field");
        if (indexType == OUT || indexType == SAMPLER || indexType > VARY) fail("bad index register");
        // In relative form the first field numbers the register that holds the address, and the
        // offset byte is the constant to count from.
        checkIndex(indexType, index);
        std::string reg = name(indexType, index) + "." + COMPONENTS[rel & 3];
        // With va0.x as the address, offset 4 and row 1, this gives vc[int(clamp(va0.x + 5.0, 0.0,
        // 127.0))]. The address is known only when the shader runs, so the clamp, not checkIndex,
        // keeps it within the array.
        return "vc[int(clamp(" + reg + " + " + std::to_string(int(offset) + row) + ".0, 0.0, 127.0))]";
    }

    std::string source(const uint8_t* f) {
        std::string s = sourceRegister(f) + ".";
        uint8_t swizzle = f[3];
        // Two bits pick each component, lowest bits first: 0xE4 reads as xyzw and 0x00 as xxxx.
        for (int i = 0; i < 4; ++i) s += COMPONENTS[(swizzle >> (2 * i)) & 3];
        return s;
    }

    // Appended piece by piece: g++ 12 at -O3 warns falsely on "(" + string + ").x".
    std::string scalar(const uint8_t* f) {
        std::string s = "(";
        s += source(f);
        s += ").x";
        return s;
    }

    // Checks the header, then makes one pass over the records and returns the statements for the
    // body of main(). The length is tested before any header byte is read.
    std::string translate() {
        if (bytes.size() < HEADER) fail("it is shorter than its header");
        const uint8_t* h = bytes.data();
        if (h[0] != 0xA0 || u32(h + 1) != 1 || h[5] != 0xA1) fail("the header is not a GSA header");
        if (h[6] != (fragment ? 1 : 0))
            fail(std::string("it is marked as a ") +
                 (h[6] == 1   ? "fragment"
                  : h[6] == 0 ? "vertex"
                              : "unknown") +
                 " program");
        if ((bytes.size() - HEADER) % RECORD != 0) fail("its last instruction is cut short");
        size_t count = (bytes.size() - HEADER) / RECORD;
        if (count > MAX_INSTRUCTIONS) fail("it has more than 256 instructions");

        // The stack pairs each closing opcode with its opener and also sets the indentation.
        std::vector<char> blocks;  // 'i' if, 'e' else, 'r' repeat
        int loops = 0;
        for (size_t n = 0; n < count; ++n) {
            instruction = n + 1;
            const uint8_t* r = h + HEADER + n * RECORD;
            uint32_t op = u32(r);
            if (op >= OP_COUNT) fail("unknown opcode " + std::to_string(op));
            const uint8_t* s0 = r + 8;
            const uint8_t* s1 = r + 16;
            // Each instruction is charged to the innermost loop open before it takes effect, so
            // rep counts for the code around it and erp for the loop it closes.
            if (openLoops.empty())
                ++work.instructions;
            else
                ++work.loops[size_t(openLoops.back())].instructions;
            // Worked out before this instruction opens or closes a block, which is why els, eif
            // and erp take four spaces off.
            std::string indent(4 + 4 * blocks.size(), ' ');
            // Conditionals and repeats share this nesting limit; repeats have a tighter one of
            // their own.
            auto open = [&](char kind) {
                if (int(blocks.size()) >= MAX_NESTING) fail("blocks nest deeper than 4");
                blocks.push_back(kind);
            };
            switch (op) {
                case IFZ:
                case INZ:
                case IFE:
                case INE:
                case IFG:
                case IFL:
                case IEG:
                case IEL: {
                    static const char* const CMP[] = {"==", "!=", "==", "!=", ">", "<", ">=", "<="};
                    std::string a = scalar(s0);
                    // ifz and inz, the first two in the enum, have one operand and compare it with
                    // zero.
                    std::string b = op <= INZ ? "0.0" : scalar(s1);
                    body += indent + "if (" + a + " " + CMP[op - IFZ] + " " + b + ") {\n";
                    open('i');
                    continue;
                }
                case ELS:
                    if (blocks.empty() || blocks.back() != 'i') fail("els without an open conditional");
                    // Marking the block as an else makes a second els fail, while eif accepts
                    // either mark.
                    blocks.back() = 'e';
                    body += std::string(indent.size() - 4, ' ') + "} else {\n";
                    continue;
                case EIF:
                    if (blocks.empty() || blocks.back() == 'r') fail("eif without an open conditional");
                    blocks.pop_back();
                    body += std::string(indent.size() - 4, ' ') + "}\n";
                    continue;
                case REP: {
                    if (loops >= MAX_LOOPS) fail("repeat loops nest deeper than 2");
                    std::string count = scalar(s0);
                    GsaWork::Loop loop;
                    loop.parent = openLoops.empty() ? -1 : openLoops.back();
                    // A count taken directly from a constant is recorded so that steps() can look
                    // it up: fc5.y becomes constant 5, component 1. The lowest swizzle bits are
                    // used because scalar() takes the first component. Counts from other registers
                    // or relative addresses are known only on the GPU.
                    if (s0[4] == CONST && !(u16(s0 + 6) & 0x8000)) {
                        loop.constant = u16(s0);
                        loop.component = s0[3] & 3;
                    }
                    // The index is taken before the loop is added, so a parent precedes its inner
                    // loops in work.loops, an order steps() depends on.
                    openLoops.push_back(int(work.loops.size()));
                    work.loops.push_back(loop);
                    std::string i = "i" + std::to_string(n);
                    // GLSL ES 1.00 guarantees only loops with constant bounds, so the loop runs to
                    // MAX_REPEAT and breaks at the real count. The count is copied to a variable
                    // first, so changing its register inside the loop does not alter the number of
                    // turns. Names carry the record number to stay distinct when loops nest. The
                    // outer brace confines the count, and erp closes both braces.
                    body += indent + "{ float n" + std::to_string(n) + " = " + count + "; for (int " + i + " = 0; " +
                            i + " < " + std::to_string(GsaProgram::MAX_REPEAT) + "; " + i + "++) { if (float(" + i +
                            ") >= n" + std::to_string(n) + ") break;\n";
                    open('r');
                    ++loops;
                    continue;
                }
                case ERP:
                    if (blocks.empty() || blocks.back() != 'r') fail("erp without an open repeat");
                    blocks.pop_back();
                    --loops;
                    openLoops.pop_back();
                    body += std::string(indent.size() - 4, ' ') + "} }\n";
                    continue;
                case BRK:
                    if (loops == 0) fail("brk outside a repeat loop");
                    body += indent + "break;\n";
                    continue;
                case KIL:
                    if (!fragment) fail("kil is only for fragment programs");
                    body += indent + "if (" + scalar(s0) + " < 0.0) discard;\n";
                    continue;
                default: break;
            }

            // Instructions with a destination.
            uint16_t dIndex = u16(r + 4);
            uint8_t mask = r[6];
            uint8_t dType = r[7];
            // Varyings may be written in a fragment program too, since there they are local copies
            // made at the start of main().
            if (dType != TEMP && dType != OUT && dType != VARY)
                fail("register type " + std::to_string(dType) + " cannot be written");
            checkIndex(dType, dIndex);
            if (mask == 0 || mask > 0xF) fail("bad write mask");
            std::string dest = name(dType, dIndex);
            std::string a = SOURCES[op] >= 1 ? source(s0) : "";
            std::string b;
            // The matrix and tex opcodes read their second operand themselves: the first as a run
            // of registers without swizzle, the other as a sampler word.
            if (SOURCES[op] >= 2 && op != TEX && op != M33 && op != M44 && op != M34) b = source(s1);
            std::string value;
            switch (op) {
                case MOV: value = a; break;
                case ADD: value = a + " + " + b; break;
                case SUB: value = a + " - " + b; break;
                case MUL: value = a + " * " + b; break;
                case DIV: value = a + " / " + b; break;
                case RCP: value = "1.0 / " + a; break;
                case MIN: value = "min(" + a + ", " + b + ")"; break;
                case MAX: value = "max(" + a + ", " + b + ")"; break;
                case FRC: value = "fract(" + a + ")"; break;
                case SQT: value = "sqrt(" + a + ")"; break;
                case RSQ: value = "inversesqrt(" + a + ")"; break;
                case POW: value = "pow(" + a + ", " + b + ")"; break;
                case LOG: value = "log2(" + a + ")"; break;
                case EXP: value = "exp2(" + a + ")"; break;
                case NRM: value = "vec4(normalize((" + a + ").xyz), 0.0)"; break;
                case SIN: value = "sin(" + a + ")"; break;
                case COS: value = "cos(" + a + ")"; break;
                case CRS: value = "vec4(cross((" + a + ").xyz, (" + b + ").xyz), 0.0)"; break;
                case DP3: value = "vec4(dot((" + a + ").xyz, (" + b + ").xyz))"; break;
                case DP4: value = "vec4(dot(" + a + ", " + b + "))"; break;
                case ABS: value = "abs(" + a + ")"; break;
                case NEG: value = "-(" + a + ")"; break;
                case SAT: value = "clamp(" + a + ", 0.0, 1.0)"; break;
                case M33:
                case M44:
                case M34: {
                    // Each row register is dotted with the vector to give one component, and
                    // components without a row are 0.0. m34 uses three rows with all four
                    // components, m33 three rows with xyz alone.
                    int rows = op == M44 ? 4 : 3;
                    bool three = op == M33;
                    value = "vec4(";
                    for (int i = 0; i < 4; ++i) {
                        if (i) value += ", ";
                        if (i >= rows) {
                            value += "0.0";
                            continue;
                        }
                        std::string row = sourceRegister(s1, i);
                        value += three ? "dot((" + a + ").xyz, " + row + ".xyz)" : "dot(" + a + ", " + row + ")";
                    }
                    value += ")";
                    break;
                }
                case TEX: {
                    if (!fragment) fail("tex is only for fragment programs");
                    unsigned unit = u16(s1);
                    // The bias is a signed byte in eighths of a mip level: -4 becomes -0.5. Zero
                    // leaves the argument out.
                    int8_t bias = int8_t(s1[2]);
                    uint32_t word = u32(s1 + 4);
                    if (unit > 7) fail("sampler fs" + std::to_string(unit) + " is beyond its bank of 8");
                    if ((word & 0xF) != SAMPLER) fail("the third operand of tex is not a sampler");
                    // The options are four-bit fields above the type: 0x10100005 is a sampler with
                    // filter 1 (linear) and wrap 1 (repeat), and dimension and mip 0.
                    uint32_t dim = (word >> 12) & 0xF, wrap = (word >> 20) & 0xF, mip = (word >> 24) & 0xF,
                             filter = (word >> 28) & 0xF;
                    if (dim != 0) fail("only 2d samplers are supported");
                    if (wrap > 1 || mip > 2 || filter > 1 || (word & 0xFF0) != 0) fail("bad sampler options");
                    GsaSampler want{true, filter == 1, wrap == 1};
                    GsaSampler& have = samplers[unit];
                    // Settings are kept per sampler unit, not per tex, so every use of a unit
                    // within the program has to agree.
                    if (have.used && (have.linear != want.linear || have.repeat != want.repeat))
                        fail("sampler fs" + std::to_string(unit) + " is used with two different settings");
                    have = want;
                    // Requiring a single-instruction program means that nothing else can affect
                    // the output, so translateGsa may leave out its final clamp.
                    copiesNearestTexel = count == 1 && dType == OUT && mask == 0xF && !bias && !want.linear && !want.repeat;
                    value = "texture2D(fs" + std::to_string(unit) + ", (" + a + ").xy";
                    if (bias) value += ", " + std::to_string(bias / 8.0);
                    value += ")";
                    break;
                }
                // step(edge, x) is 1 where x is not below edge, hence the swapped operands. For
                // equal values sge gives 1 and slt 0.
                case SGE: value = "step(" + b + ", " + a + ")"; break;
                case SLT: value = "vec4(1.0) - step(" + b + ", " + a + ")"; break;
                case SGN: value = "sign(" + a + ")"; break;
                default: fail("unknown opcode " + std::to_string(op));
            }
            // The mask is applied to both sides, so components keep their places: mask 0x5 gives
            // "vt0.xz = (...).xz" and leaves y and w as they were.
            std::string m = ".";
            for (int i = 0; i < 4; ++i)
                if (mask & (1 << i)) m += COMPONENTS[i];
            body += indent + dest + m + " = (" + value + ")" + m + ";\n";
        }
        // An unclosed block belongs to no single instruction, so the error should not name the
        // last one.
        instruction = 0;
        if (!blocks.empty()) fail("a conditional or repeat block is not closed");
        return body;
    }
};

// The lv names are the real varyings; the plain v names are left free for local registers that
// main() can both read and write.
std::string declarations(uint8_t varyings, bool highpSamplers = false) {
    std::string s = "precision highp float;\n";
    if (highpSamplers) s += "precision highp sampler2D;\n";
    for (int i = 0; i < 8; ++i)
        if (varyings & (1 << i)) s += "varying vec4 lv" + std::to_string(i) + ";\n";
    return s;
}

}  // namespace

// Estimates the instructions one run executes, from the recorded loops and the given constants.
// Both sides of a conditional are counted and brk is ignored. With 3 instructions outside and a
// loop of 5 whose count is 2.5, the loop takes 3 turns (if MAX_REPEAT allows) and the total is 18.
uint64_t GsaWork::steps(std::span<const float> constants) const {
    // Inner loops come after their parents, so one pass from the back folds each loop's
    // total into its parent before the parent is counted.
    std::vector<uint64_t> inside(loops.size(), 0);
    uint64_t total = instructions;
    for (size_t i = loops.size(); i-- > 0;) {
        const Loop& loop = loops[i];
        uint64_t turns = GsaProgram::MAX_REPEAT;
        size_t at = size_t(loop.constant) * 4 + loop.component;
        // Constants are laid out four floats to a register, so component 1 of constant 5 is at 21.
        // A count that is not a constant, or lies beyond those given, is taken as MAX_REPEAT
        // turns.
        if (loop.constant >= 0 && at < constants.size()) {
            float n = constants[at];
            // A NaN count never ends the loop early.
            if (!std::isnan(n)) turns = n > 0 ? uint64_t(std::min(std::ceil(n), float(GsaProgram::MAX_REPEAT))) : 0;
        }
        uint64_t one = turns * (loop.instructions + inside[i]);
        if (loop.parent >= 0)
            inside[size_t(loop.parent)] += one;
        else
            total += one;
    }
    return total;
}

GsaProgram translateGsa(std::span<const uint8_t> vertex, std::span<const uint8_t> fragment) {
    Translator vt(false, "vertex", vertex);
    Translator ft(true, "fragment", fragment);
    std::string vbody = vt.translate();
    std::string fbody = ft.translate();
    // Both shaders declare the union, since a varying the fragment shader uses must also exist in
    // the vertex shader. One the vertex program does not write arrives as zero.
    uint8_t varyings = vt.varyingsUsed | ft.varyingsUsed;

    GsaProgram p;
    p.attributesRead = vt.attributes;
    p.samplers = ft.samplers;
    p.vertexWork = std::move(vt.work);
    p.fragmentWork = std::move(ft.work);

    std::string v = declarations(varyings);
    for (int i = 0; i < 8; ++i)
        if (vt.attributes & (1 << i)) v += "attribute vec4 va" + std::to_string(i) + ";\n";
    v += "uniform vec4 vc[128];\nvoid main() {\n";
    // Registers start at zero, so a program that reads one before writing it gets a defined value.
    for (int i = 0; i < 8; ++i) v += "    vec4 vt" + std::to_string(i) + " = vec4(0.0);\n";
    for (int i = 0; i < 8; ++i)
        if (varyings & (1 << i)) v += "    vec4 v" + std::to_string(i) + " = vec4(0.0);\n";
    v += "    vec4 op = vec4(0.0);\n" + vbody;
    // The varyings are copied out after the body, when their registers hold their final values.
    for (int i = 0; i < 8; ++i)
        if (varyings & (1 << i)) v += "    lv" + std::to_string(i) + " = v" + std::to_string(i) + ";\n";
    // Flips y and maps depth from 0..w to the -w..w that GL clips against: with w 1, z of 0, 0.5
    // and 1 become -1, 0 and 1.
    v += "    gl_Position = vec4(op.x, -op.y, 2.0 * op.z - op.w, op.w);\n}\n";

    // Mesa's software renderer takes simple programs a quick way that, in the version we
    // run, reads swizzled and masked constants wrongly. A clamp of the colour (no change on
    // 8-bit targets) keeps every program off it but the bare nearest texel copy, whose
    // quick way is a plain copy of the texels (with highp texels, no conversion between).
    std::string f = declarations(varyings, ft.copiesNearestTexel);
    f += "uniform vec4 fc[28];\n";
    for (int i = 0; i < 8; ++i)
        if (p.samplers[i].used) f += "uniform sampler2D fs" + std::to_string(i) + ";\n";
    f += "void main() {\n";
    for (int i = 0; i < 8; ++i) f += "    vec4 ft" + std::to_string(i) + " = vec4(0.0);\n";
    // Varyings are read-only in a fragment shader, so the body works on copies.
    for (int i = 0; i < 8; ++i)
        if (varyings & (1 << i)) f += "    vec4 v" + std::to_string(i) + " = lv" + std::to_string(i) + ";\n";
    f += "    vec4 oc = vec4(0.0);\n" + fbody;
    f += ft.copiesNearestTexel ? "    gl_FragColor = oc;\n}\n" : "    gl_FragColor = clamp(oc, 0.0, 1.0);\n}\n";

    p.vertexGlsl = std::move(v);
    p.fragmentGlsl = std::move(f);
    return p;
}

}  // namespace aeris::gpu
