/*
 * Translates the text of a vertex or fragment program into bytecode. init() fills the shared
 * tables of opcodes, registers and sampler options. assemble() splits the source into lines, cuts
 * off comments and options, looks up the opcode and lets the scanners find its operands. Each
 * operand is checked against the program type and the register table, then written through Writer
 * into _gsacode. An instruction takes 24 bytes, with unused operand space filled by zeros. The
 * first error ends the run, clears the code and leaves a message naming the line in _error.
 */
#include "neb/gpustage/GSAMiniAssembler.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace neb {

std::string OpCode::toString() const {
    return "[OpCode name=\"" + _name + "\", numRegister=" + std::to_string(_numRegister) +
           ", emitCode=" + std::to_string(_emitCode) + ", flags=" + std::to_string(_flags) + "]";
}

std::string Register::toString() const {
    return "[Register name=\"" + _name + "\", longName=\"" + _longName + "\", emitCode=" + std::to_string(_emitCode) +
           ", range=" + std::to_string(_range) + ", flags=" + std::to_string(_flags) + "]";
}

// The flag is the position of the option's bit field and the mask is the value put there, as
// assemble() uses them.
std::string Sampler::toString() const {
    return "[Sampler name=\"" + _name + "\", flag=\"" + std::to_string(_flag) + "\", mask=" + std::to_string(_mask) +
           "]";
}

GSAMiniAssembler::GSAMiniAssembler(bool debugging) : debugEnabled(debugging) {
    if (!initialized) init();
}

// Must have run before assemble(), which would find no opcode in empty maps. The helper lambdas
// capture nothing, so the maps they fill are shared by all assemblers.
void GSAMiniAssembler::init() {
    initialized = true;
    auto op = [](const char* name, unsigned n, unsigned code, unsigned flags) {
        OPMAP[name] = std::make_shared<OpCode>(name, n, code, flags);
    };
    // For opcodes that open a block and have no destination; REP opens a loop in the same way, so
    // it uses this set too.
    const unsigned COND = OP_INC_NEST | OP_NO_DEST | OP_SCALAR;
    // The second argument is the exact number of operands, destination included; assemble()
    // rejects any other count.
    op(MOV, 2, 0x00, 0);
    op(ADD, 3, 0x01, 0);
    op(SUB, 3, 0x02, 0);
    op(MUL, 3, 0x03, 0);
    op(DIV, 3, 0x04, 0);
    op(RCP, 2, 0x05, 0);
    op(MIN, 3, 0x06, 0);
    op(MAX, 3, 0x07, 0);
    op(FRC, 2, 0x08, 0);
    op(SQT, 2, 0x09, 0);
    op(RSQ, 2, 0x0A, 0);
    op(POW, 3, 0x0B, 0);
    op(LOG, 2, 0x0C, 0);
    op(EXP, 2, 0x0D, 0);
    op(NRM, 2, 0x0E, 0);
    op(SIN, 2, 0x0F, 0);
    op(COS, 2, 0x10, 0);
    op(CRS, 3, 0x11, 0);
    op(DP3, 3, 0x12, 0);
    op(DP4, 3, 0x13, 0);
    op(ABS, 2, 0x14, 0);
    op(NEG, 2, 0x15, 0);
    op(SAT, 2, 0x16, 0);
    op(M33, 3, 0x17, OP_SPECIAL_MATRIX);
    op(M44, 3, 0x18, OP_SPECIAL_MATRIX);
    op(M34, 3, 0x19, OP_SPECIAL_MATRIX);
    op(IFZ, 1, 0x1A, COND);
    op(INZ, 1, 0x1B, COND);
    op(IFE, 2, 0x1C, COND);
    op(INE, 2, 0x1D, COND);
    op(IFG, 2, 0x1E, COND);
    op(IFL, 2, 0x1F, COND);
    op(IEG, 2, 0x20, COND);
    op(IEL, 2, 0x21, COND);
    // Closes one block and opens the next, so it carries both nesting flags and leaves the depth
    // as it was.
    op(ELS, 0, 0x22, OP_INC_NEST | OP_DEC_NEST | OP_NO_DEST);
    op(EIF, 0, 0x23, OP_DEC_NEST | OP_NO_DEST);
    op(REP, 1, 0x24, COND);
    op(ERP, 0, 0x25, OP_DEC_NEST | OP_NO_DEST);
    op(BRK, 0, 0x26, OP_NO_DEST);
    op(KIL, 1, 0x27, OP_NO_DEST | OP_FRAG_ONLY);
    // OP_SPECIAL_TEX makes assemble() encode the third operand as a sampler, together with the
    // options in angle brackets.
    op(TEX, 3, 0x28, OP_FRAG_ONLY | OP_SPECIAL_TEX);
    op(SGE, 3, 0x29, 0);
    op(SLT, 3, 0x2A, 0);
    op(SGN, 2, 0x2B, 0);

    auto reg = [](const char* name, const char* longName, unsigned code, unsigned range, unsigned flags) {
        REGMAP[name] = std::make_shared<Register>(name, longName, code, range, flags);
    };
    // The range is the highest index and not a count: 7 allows 0 to 7. Vertex and fragment
    // registers can share a code, as both constants do with 1; names and flags keep them apart in
    // the source.
    reg(VA, "vertex attribute", 0, 7, REG_READ | REG_VERT);
    reg(VC, "vertex constant", 1, 127, REG_READ | REG_VERT);
    reg(VT, "vertex temporary", 2, 7, REG_WRITE | REG_READ | REG_VERT);
    reg(OP, "vertex output", 3, 0, REG_WRITE | REG_VERT);
    reg(V, "varying", 4, 7, REG_WRITE | REG_READ | REG_FRAG | REG_VERT);
    reg(FC, "fragment constant", 1, 27, REG_READ | REG_FRAG);
    reg(FT, "fragment temporary", 2, 7, REG_WRITE | REG_READ | REG_FRAG);
    reg(FS, "texture sampler", 5, 7, REG_READ | REG_FRAG);
    reg(OC, "fragment output", 3, 0, REG_WRITE | REG_FRAG);

    auto opt = [](const char* name, unsigned flag, unsigned mask) {
        SAMPLEMAP[name] = std::make_shared<Sampler>(name, flag, mask);
    };
    opt(D2, SAMPLER_DIM_SHIFT, 0);
    opt(D3, SAMPLER_DIM_SHIFT, 2);
    opt(CUBE, SAMPLER_DIM_SHIFT, 1);
    opt(MIPNEAREST, SAMPLER_MIPMAP_SHIFT, 1);
    opt(MIPLINEAR, SAMPLER_MIPMAP_SHIFT, 2);
    // A value of 0 still has an effect: choosing it clears the field and so undoes an earlier
    // option of the same group.
    opt(MIPNONE, SAMPLER_MIPMAP_SHIFT, 0);
    opt(NOMIP, SAMPLER_MIPMAP_SHIFT, 0);
    opt(NEAREST, SAMPLER_FILTER_SHIFT, 0);
    opt(LINEAR, SAMPLER_FILTER_SHIFT, 1);
    opt(CENTROID, SAMPLER_SPECIAL_SHIFT, 1);
    opt(SINGLE, SAMPLER_SPECIAL_SHIFT, 2);
    opt(DEPTH, SAMPLER_SPECIAL_SHIFT, 4);
    opt(REPEAT, SAMPLER_REPEAT_SHIFT, 1);
    opt(WRAP, SAMPLER_REPEAT_SHIFT, 1);
    opt(CLAMP, SAMPLER_REPEAT_SHIFT, 0);
}

namespace {

struct Writer {
    // Refers to the assembler's own buffer, so each write lands directly in the code that
    // assemble() returns.
    std::vector<uint8_t>& out;
    // Keeps the low eight bits; u16() relies on this when it passes its whole value.
    void u8(unsigned v) { out.push_back(uint8_t(v)); }
    // Low byte first: 0x8001 is written as 01 80.
    void u16(unsigned v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
};

bool isWord(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool anyOf(char c, const char* set) {
    char l = char(std::tolower(static_cast<unsigned char>(c)));
    // strchr also finds the terminating NUL of the set, so a NUL character has to be ruled out
    // first.
    return l && std::strchr(set, l);
}
// Matches lower case only, unlike anyOf().
bool component(char c) { return c && std::strchr("xyzw", c); }

// The scanners below follow the operand grammar of the language (register letters
// [vof][actps], number, components, or vc[index register.component+offset]) with the
// letters matched in either case, as the source format has always been read.

// "." and one to four component letters at p (either case); the length taken.
size_t componentsAt(const std::string& s, size_t p) {
    // A dot without a component after it counts as nothing. The dot is part of the length, so
    // ".xyz" gives 4.
    if (p >= s.size() || s[p] != '.' || p + 1 >= s.size() || !anyOf(s[p + 1], "xyzw")) return 0;
    size_t n = 1;
    while (n < 4 && p + 1 + n < s.size() && anyOf(s[p + 1 + n], "xyzw")) ++n;
    return 1 + n;
}

// [vof][actps]? then digits then optional components; the length taken, 0 when none.
size_t plainOperandAt(const std::string& s, size_t p) {
    if (p >= s.size() || !anyOf(s[p], "vof")) return 0;
    size_t q = p + 1;
    // The second letter and the digits may both be missing: "v0" has no second letter, and "oc"
    // has no number, which assemble() reads as index 0.
    if (q < s.size() && anyOf(s[q], "actps")) ++q;
    while (q < s.size() && isDigit(s[q])) ++q;
    return q + componentsAt(s, q) - p;
}

// vc[ register digits (.c (+ddd)?)? ] components?; the length taken, 0 when none.
size_t relativeOperandAt(const std::string& s, size_t p) {
    // For "vc[va0.x+3].xy" the scan reaches the bracket at position 10, steps past it and adds 3
    // for the components, giving 14.
    if (p + 3 > s.size() || !anyOf(s[p], "v") || !anyOf(s[p + 1], "c") || s[p + 2] != '[') return 0;
    size_t q = p + 3;
    if (q >= s.size() || !anyOf(s[q], "vof")) return 0;
    ++q;
    if (q < s.size() && anyOf(s[q], "actps")) ++q;
    while (q < s.size() && isDigit(s[q])) ++q;
    // r looks ahead, and q follows only if r reaches the bracket. With "+1234]" the scan stops
    // after three digits with no bracket there, q stays at the dot and the result is 0.
    if (q + 1 < s.size() && s[q] == '.' && anyOf(s[q + 1], "xyzw")) {
        size_t r = q + 2;
        if (r < s.size() && s[r] == '+' && r + 1 < s.size() && isDigit(s[r + 1])) {
            size_t d = r + 1;
            while (d < s.size() && d - r <= 3 && isDigit(s[d])) ++d;
            // Up to three digits, then the bracket; fewer digits cannot reach it either.
            if (d < s.size() && s[d] == ']') r = d;
        }
        if (r < s.size() && s[r] == ']') q = r;
    }
    if (q >= s.size() || s[q] != ']') return 0;
    ++q;
    return q + componentsAt(s, q) - p;
}

std::vector<std::string> operandsOf(const std::string& s) {
    std::vector<std::string> out;
    for (size_t p = 0; p < s.size();) {
        // The relative form is tried first; otherwise "vc[va0.x]" would fall apart into the two
        // operands "vc" and "va0.x".
        size_t n = relativeOperandAt(s, p);
        if (!n) n = plainOperandAt(s, p);
        if (n) {
            out.push_back(s.substr(p, n));
            p += n;
        } else {
            ++p;
        }
    }
    return out;
}

std::vector<std::string> optionsOf(const std::string& s) {
    std::vector<std::string> out;
    std::string word;
    for (char c : s) {
        // Dots and signs belong to a word so that a bias such as "-0.5" stays whole; commas,
        // blanks and angle brackets separate words.
        if (isWord(c) || c == '.' || c == '-' || c == '+') {
            word += c;
        } else if (!word.empty()) {
            out.push_back(word);
            word.clear();
        }
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

// From the first "[" to the last "]" after it.
std::string bracketOf(const std::string& s) {
    size_t open = s.find('['), close = s.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    return s.substr(open, close - open + 1);
}

// A register name has at most two letters: "vc12" gives "vc" and "v3" gives "v".
std::string lettersFrom(const std::string& s, size_t p) {
    size_t n = 0;
    while (n < 2 && p + n < s.size() && isLetter(s[p + n])) ++n;
    return s.substr(p, n);
}

std::string firstLetters(const std::string& s) {
    for (size_t p = 0; p < s.size(); ++p)
        if (isLetter(s[p])) return lettersFrom(s, p);
    return {};
}

// Takes the first run only, so "[va2.y+5]" gives "2", the number of the index register, and not
// the offset. Empty when there is no digit.
std::string firstDigits(const std::string& s) {
    size_t p = 0;
    while (p < s.size() && !isDigit(s[p])) ++p;
    size_t q = p;
    while (q < s.size() && isDigit(s[q])) ++q;
    return s.substr(p, q - p);
}

// "." and one to `most` lower-case components, first occurrence.
std::string firstComponents(const std::string& s, size_t most) {
    // The dot stays in the result, so the component letters begin at index 1.
    for (size_t p = 0; p + 1 < s.size(); ++p) {
        if (s[p] != '.' || !component(s[p + 1])) continue;
        size_t n = 1;
        while (n < most && p + 1 + n < s.size() && component(s[p + 1 + n])) ++n;
        return s.substr(p, n + 1);
    }
    return {};
}

// "+" and one to three digits, first occurrence.
std::string firstOffset(const std::string& s) {
    for (size_t p = 0; p + 1 < s.size(); ++p) {
        if (s[p] != '+' || !isDigit(s[p + 1])) continue;
        size_t n = 1;
        while (n < 3 && p + 1 + n < s.size() && isDigit(s[p + 1 + n])) ++n;
        return s.substr(p, n + 1);
    }
    return {};
}

// Breaks in a row count as one, so "a\n\nb" gives two lines and the line numbers in errors pass
// over empty lines. Even an empty source gives one line, which assemble() needs for lines.size() -
// 1.
std::vector<std::string> linesOf(const std::string& source) {
    std::vector<std::string> lines(1);
    bool inBreak = false;
    for (char c : source) {
        bool brk = c == '\f' || c == '\n' || c == '\r' || c == '\v';
        if (brk) {
            if (!inBreak) lines.emplace_back();
        } else {
            lines.back() += c;
        }
        inBreak = brk;
    }
    return lines;
}

// A register number as a script reads a run of digits: large enough runs are simply large.
unsigned long long digitsValue(const std::string& digits) {
    // Twelve digits fit easily into 64 bits. A longer run gives the largest value, which then
    // fails the range check instead of overflowing.
    if (digits.size() > 12) return ~0ull;
    return std::strtoull(digits.c_str(), nullptr, 10);
}

// An option word read as a number; what is no number gives NaN.
double numberOf(const std::string& word) {
    if (word.empty()) return NAN;
    // The prefix is skipped before parsing: "0x10" gives 16. A bare "0x" is too short for this
    // branch and ends as NaN below.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        char* end = nullptr;
        double v = double(std::strtoull(word.c_str() + 2, &end, 16));
        return *end ? NAN : v;
    }
    // Only characters of a decimal number get through, as strtod alone would also accept words
    // such as "inf".
    for (char c : word)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'))
            return NAN;
    char* end = nullptr;
    double v = std::strtod(word.c_str(), &end);
    return *end ? NAN : v;
}

// The low byte of a number converted to a 32-bit integer (NaN and infinities give 0).
uint8_t lowByte(double v) {
    if (!std::isfinite(v)) return 0;
    double t = std::trunc(v);
    // Reduced before the cast, because converting a double outside the range of uint32_t is
    // undefined. -8 becomes 4294967288, whose low byte is 248.
    double m = std::fmod(t, 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return uint8_t(uint32_t(m) & 0xFF);
}

unsigned componentCode(char c) {
    // The letter w comes before x, so it gives -1 and is mapped to 3, while x, y and z give 0, 1
    // and 2.
    int v = c - 'x';
    return (v < 0 || v > 2) ? 3u : unsigned(v);
}

}  // namespace

// The returned reference is to a member that the next call overwrites, so a caller that needs two
// programs must copy the first. An empty result means an error, since a good one holds at least
// the header.
const std::vector<uint8_t>& GSAMiniAssembler::assemble(const std::string& mode, const std::string& source, bool) {
    _gsacode.clear();
    _error.clear();
    Writer w{_gsacode};
    bool isFrag = mode == FRAGMENT;
    if (!isFrag && mode != VERTEX)
        _error =
            std::string("ERROR: mode needs to be \"") + FRAGMENT + "\" or \"" + VERTEX + "\" but is \"" + mode + "\".";

    // The seven header bytes end with 1 for a fragment program and 0 otherwise. They are written
    // even for a wrong mode, but then the loop does not start and the code is cleared at the end.
    w.u8(0xA0);
    w.u32(1);
    w.u8(0xA1);
    w.u8(isFrag ? 1 : 0);

    std::vector<std::string> lines = linesOf(source);

    int nest = 0, count = 0;
    // Lives outside the loop, so a line without options of its own uses those of the last line
    // that had some.
    std::vector<std::string> opts;
    size_t i = 0;
    for (; i < lines.size() && _error.empty(); ++i) {
        std::string line = lines[i];
        // The comment goes first, so angle brackets inside it are not read as options.
        size_t comment = line.find("//");
        if (comment != std::string::npos) line.resize(comment);
        size_t lt = line.find('<');
        if (lt != std::string::npos && line.find('>', lt + 1) != std::string::npos) {
            opts = optionsOf(line.substr(lt));
            line.resize(lt);
        }
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        std::shared_ptr<OpCode> found;
        // The opcode must begin in the first column; an instruction indented by blanks is
        // rejected.
        if (line.size() >= 3 && isWord(line[0]) && isWord(line[1]) && isWord(line[2])) {
            auto it = OPMAP.find(line.substr(0, 3));
            if (it != OPMAP.end()) found = it->second;
        }
        if (!found) {
            _error = "error: line does not start with a known opcode.";
            break;
        }
        line = line.substr(found->name().size());

        // Closing is handled before opening, so ELS fails without an open block, and at the
        // deepest allowed level it does not exceed the limit.
        if (found->flags() & OP_DEC_NEST) {
            if (--nest < 0) {
                _error = "error: conditional closes without open.";
                break;
            }
        }
        if (found->flags() & OP_INC_NEST) {
            if (++nest > MAX_NESTING) {
                _error = "error: nesting to deep, maximum allowed is " + std::to_string(MAX_NESTING) + ".";
                break;
            }
        }
        if ((found->flags() & OP_FRAG_ONLY) && !isFrag) {
            _error = "error: opcode is only allowed in fragment programs.";
            break;
        }
        w.u32(found->emitCode());
        if (++count > MAX_OPCODES) {
            _error = "error: too many opcodes. maximum is " + std::to_string(MAX_OPCODES) + ".";
            break;
        }
        std::vector<std::string> regs = operandsOf(line);
        if (regs.size() != found->numRegister()) {
            _error = "error: wrong number of operands. found " + std::to_string(regs.size()) + " but expected " +
                     std::to_string(found->numRegister()) + ".";
            break;
        }

        // Operand space in bits: 32 for a destination and 64 for each of two sources. What is
        // written is subtracted, so an opcode with one destination and one source leaves 160 - 32
        // - 64 = 64 bits, or 8 zero bytes.
        int pad = 64 + 64 + 32;
        for (size_t j = 0; j < regs.size(); ++j) {
            std::string operand = regs[j];
            std::string relreg = bracketOf(operand);
            bool relative = !relreg.empty();
            // "vc[va2.y+5].x" becomes "vc0.x", so name and components are read as in a plain
            // operand; relreg keeps the bracket for the index part.
            if (relative) operand.replace(operand.find(relreg), relreg.size(), "0");
            std::string regName = lettersFrom(operand, 0);
            auto rit = REGMAP.find(regName);
            if (regName.empty() || rit == REGMAP.end()) {
                _error = "error: could not parse operand " + std::to_string(j) + " (" + operand + ").";
                break;
            }
            const Register& reg = *rit->second;
            if (isFrag) {
                if (!(reg.flags() & REG_FRAG)) {
                    _error = "error: register operand " + std::to_string(j) + " (" + operand +
                             ") only allowed in vertex programs.";
                    break;
                }
                if (relative) {
                    _error = "error: register operand " + std::to_string(j) + " (" + operand +
                             ") relative adressing not allowed in fragment programs.";
                    break;
                }
            } else if (!(reg.flags() & REG_VERT)) {
                _error = "error: register operand " + std::to_string(j) + " (" + operand +
                         ") only allowed in fragment programs.";
                break;
            }
            operand = operand.substr(operand.find(reg.name()) + reg.name().size());
            // A relative operand stores the number of its index register here, so the digits come
            // from the bracket.
            std::string digits = firstDigits(relative ? relreg : operand);
            unsigned long long regidx = digits.empty() ? 0 : digitsValue(digits);
            if (regidx > reg.range()) {
                _error = "error: register operand " + std::to_string(j) + " (" + operand + ") index exceeds limit of " +
                         std::to_string(reg.range() + 1) + ".";
                break;
            }
            bool isDest = j == 0 && !(found->flags() & OP_NO_DEST);
            bool isSampler = j == 2 && (found->flags() & OP_SPECIAL_TEX);
            if (isDest && relative) {
                _error = "error: relative can not be destination";
                break;
            }
            unsigned regmask = 0;
            std::string components = firstComponents(operand, 4);
            if (!components.empty()) {
                unsigned cv = 0;
                size_t k = 1;
                for (; k < components.size(); ++k) {
                    // A destination gets one bit for each component written: ".xz" gives 1 + 4 =
                    // 5. A source gets two bits for each place, telling which component is read
                    // there.
                    cv = componentCode(components[k]);
                    if (isDest)
                        regmask |= 1u << cv;
                    else
                        regmask |= cv << ((k - 1) * 2);
                }
                // Fills the open places with the last component: ".xy" is read as x, y, y, y and
                // gives 0x54.
                if (!isDest)
                    for (; k <= 4; ++k) regmask |= cv << ((k - 1) * 2);
            } else {
                // Without components a destination writes all four, and 0xE4 reads x, y, z, w in
                // their own order.
                regmask = isDest ? 0xF : 0xE4;
            }
            unsigned reltype = 0, relsel = 0;
            long reloffset = 0;
            if (relative) {
                std::string relname = firstLetters(relreg);
                auto relit = REGMAP.find(relname);
                if (relname.empty() || relit == REGMAP.end()) {
                    _error = "error: bad index register";
                    break;
                }
                reltype = relit->second->emitCode();
                std::string select = firstComponents(relreg, 1);
                if (select.empty()) {
                    _error = "error: bad index register select";
                    break;
                }
                relsel = componentCode(select[1]);
                std::string offset = firstOffset(relreg);
                if (!offset.empty()) reloffset = std::strtol(offset.c_str() + 1, nullptr, 10);
                // The offset is stored in one byte, while the scanner lets three digits through,
                // up to 999.
                if (reloffset < 0 || reloffset > 255) {
                    _error = "error: index offset " + std::to_string(reloffset) + " out of bounds. [0..255]";
                    break;
                }
            }
            if (isDest) {
                w.u16(unsigned(regidx));
                w.u8(regmask);
                w.u8(reg.emitCode());
                pad -= 32;
            } else if (isSampler) {
                uint32_t samplerbits = 5;
                double bias = 0;
                for (const std::string& o : opts) {
                    auto sit = SAMPLEMAP.find(o);
                    if (sit != SAMPLEMAP.end()) {
                        const Sampler& s = *sit->second;
                        // Clearing the field lets the last option of a group win. Special options
                        // are only added, so several can be combined.
                        if (s.flag() != SAMPLER_SPECIAL_SHIFT) samplerbits &= ~(0xFu << s.flag());
                        samplerbits |= s.mask() << s.flag();
                    } else {
                        // A word that is no known option is read as the bias; the last such word
                        // counts.
                        bias = numberOf(o);
                    }
                }
                w.u16(unsigned(regidx));
                // The bias is stored in eighths as one byte: 0.5 gives 4 and -1 gives 248. NaN,
                // from a word that is no number, gives 0.
                w.u8(lowByte(bias * 8));
                w.u8(0);
                w.u32(samplerbits);
                pad -= 64;
            } else {
                // An opcode without a destination still gets an empty destination slot, so sources
                // start at the same place in each instruction.
                if (j == 0) {
                    w.u32(0);
                    pad -= 32;
                }
                w.u16(unsigned(regidx));
                w.u8(unsigned(reloffset));
                w.u8(regmask);
                w.u8(reg.emitCode());
                w.u8(reltype);
                // The top bit marks relative addressing, and the low bits select the component of
                // the index register. "vc[va2.y+5].x" is written as 02 00 05 00 01 00 01 80.
                w.u16(relative ? (relsel | 0x8000u) : 0);
                pad -= 64;
            }
        }
        for (int b = 0; b < pad; b += 8) w.u8(0);
        // Leaves before the loop raises i, so that i still names the failing line for the message
        // below.
        if (!_error.empty()) break;
    }
    if (!_error.empty()) {
        size_t at = std::min(i, lines.size() - 1);
        _error += "\n  at line " + std::to_string(at) + " " + lines[at];
        _gsacode.clear();
    }
    return _gsacode;
}

}  // namespace neb
