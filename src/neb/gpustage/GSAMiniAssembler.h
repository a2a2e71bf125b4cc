#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace neb {

// One instruction of the GPU assembly language.
class OpCode {
public:
    OpCode(std::string name, unsigned numRegister, unsigned emitCode, unsigned flags)
        : _name(std::move(name)), _numRegister(numRegister), _emitCode(emitCode), _flags(flags) {}
    const std::string& name() const { return _name; }
    unsigned numRegister() const { return _numRegister; }
    unsigned emitCode() const { return _emitCode; }
    unsigned flags() const { return _flags; }
    std::string toString() const;

private:
    std::string _name;
    unsigned _numRegister;
    unsigned _emitCode;
    unsigned _flags;
};

// One register bank.
class Register {
public:
    Register(std::string name, std::string longName, unsigned emitCode, unsigned range, unsigned flags)
        : _name(std::move(name)), _longName(std::move(longName)), _emitCode(emitCode), _range(range), _flags(flags) {}
    const std::string& name() const { return _name; }
    const std::string& longName() const { return _longName; }
    unsigned emitCode() const { return _emitCode; }
    unsigned range() const { return _range; }
    unsigned flags() const { return _flags; }
    std::string toString() const;

private:
    std::string _name;
    std::string _longName;
    unsigned _emitCode;
    unsigned _range;
    unsigned _flags;
};

// One texture-sampling option: the value it puts into the field at bit `flag`.
class Sampler {
public:
    Sampler(std::string name, unsigned flag, unsigned mask) : _name(std::move(name)), _flag(flag), _mask(mask) {}
    const std::string& name() const { return _name; }
    unsigned flag() const { return _flag; }
    unsigned mask() const { return _mask; }
    std::string toString() const;

private:
    std::string _name;
    unsigned _flag;
    unsigned _mask;
};

// Turns GPU assembly text into GSA program bytes (7-byte header, 24 bytes per
// instruction) for Program3D::upload. One instruction per line: a lower-case opcode at
// the very start, comma-separated operands, sampler options in angle brackets (they stay
// in force for later lines), a comment after "//".
//
// Errors do not throw: assemble() returns an empty array and error() holds the message
// and "\n  at line <n> <text>". A line that is not blank or a comment and does not start
// with a known opcode (misspelt, upper case, indented) is an error, so no line is
// dropped silently. A tex before any option list samples with no options (word 5, bias 0).
class GSAMiniAssembler {
public:
    static constexpr int MAX_NESTING = 4;
    static constexpr int MAX_OPCODES = 256;
    static constexpr const char* FRAGMENT = "fragment";
    static constexpr const char* VERTEX = "vertex";
    static constexpr unsigned SAMPLER_DIM_SHIFT = 12, SAMPLER_SPECIAL_SHIFT = 16, SAMPLER_REPEAT_SHIFT = 20,
                              SAMPLER_MIPMAP_SHIFT = 24, SAMPLER_FILTER_SHIFT = 28;
    static constexpr unsigned REG_WRITE = 0x1, REG_READ = 0x2, REG_FRAG = 0x20, REG_VERT = 0x40;
    static constexpr unsigned OP_SCALAR = 0x1, OP_INC_NEST = 0x2, OP_DEC_NEST = 0x4, OP_SPECIAL_TEX = 0x8,
                              OP_SPECIAL_MATRIX = 0x10, OP_FRAG_ONLY = 0x20, OP_VERT_ONLY = 0x40, OP_NO_DEST = 0x80;

    // The table names.
    static constexpr const char* MOV = "mov";
    static constexpr const char* ADD = "add";
    static constexpr const char* SUB = "sub";
    static constexpr const char* MUL = "mul";
    static constexpr const char* DIV = "div";
    static constexpr const char* RCP = "rcp";
    static constexpr const char* MIN = "min";
    static constexpr const char* MAX = "max";
    static constexpr const char* FRC = "frc";
    static constexpr const char* SQT = "sqt";
    static constexpr const char* RSQ = "rsq";
    static constexpr const char* POW = "pow";
    static constexpr const char* LOG = "log";
    static constexpr const char* EXP = "exp";
    static constexpr const char* NRM = "nrm";
    static constexpr const char* SIN = "sin";
    static constexpr const char* COS = "cos";
    static constexpr const char* CRS = "crs";
    static constexpr const char* DP3 = "dp3";
    static constexpr const char* DP4 = "dp4";
    static constexpr const char* ABS = "abs";
    static constexpr const char* NEG = "neg";
    static constexpr const char* SAT = "sat";
    static constexpr const char* M33 = "m33";
    static constexpr const char* M44 = "m44";
    static constexpr const char* M34 = "m34";
    static constexpr const char* IFZ = "ifz";
    static constexpr const char* INZ = "inz";
    static constexpr const char* IFE = "ife";
    static constexpr const char* INE = "ine";
    static constexpr const char* IFG = "ifg";
    static constexpr const char* IFL = "ifl";
    static constexpr const char* IEG = "ieg";
    static constexpr const char* IEL = "iel";
    static constexpr const char* ELS = "els";
    static constexpr const char* EIF = "eif";
    static constexpr const char* REP = "rep";
    static constexpr const char* ERP = "erp";
    static constexpr const char* BRK = "brk";
    static constexpr const char* KIL = "kil";
    static constexpr const char* TEX = "tex";
    static constexpr const char* SGE = "sge";
    static constexpr const char* SLT = "slt";
    static constexpr const char* SGN = "sgn";
    static constexpr const char* VA = "va";
    static constexpr const char* VC = "vc";
    static constexpr const char* VT = "vt";
    static constexpr const char* OP = "op";
    static constexpr const char* V = "v";
    static constexpr const char* FC = "fc";
    static constexpr const char* FT = "ft";
    static constexpr const char* FS = "fs";
    static constexpr const char* OC = "oc";
    static constexpr const char* D2 = "2d";
    static constexpr const char* D3 = "3d";
    static constexpr const char* CUBE = "cube";
    static constexpr const char* MIPNEAREST = "mipnearest";
    static constexpr const char* MIPLINEAR = "miplinear";
    static constexpr const char* MIPNONE = "mipnone";
    static constexpr const char* NOMIP = "nomip";
    static constexpr const char* NEAREST = "nearest";
    static constexpr const char* LINEAR = "linear";
    static constexpr const char* CENTROID = "centroid";
    static constexpr const char* SINGLE = "single";
    static constexpr const char* DEPTH = "depth";
    static constexpr const char* REPEAT = "repeat";
    static constexpr const char* WRAP = "wrap";
    static constexpr const char* CLAMP = "clamp";

    static inline bool initialized = false;
    static inline std::map<std::string, std::shared_ptr<OpCode>> OPMAP;
    static inline std::map<std::string, std::shared_ptr<Register>> REGMAP;
    static inline std::map<std::string, std::shared_ptr<Sampler>> SAMPLEMAP;

    explicit GSAMiniAssembler(bool debugging = false);
    static void init();

    const std::vector<uint8_t>& assemble(const std::string& mode, const std::string& source, bool verbose = false);
    const std::vector<uint8_t>& gsacode() const { return _gsacode; }
    const std::string& error() const { return _error; }

    bool debugEnabled;

private:
    std::vector<uint8_t> _gsacode;
    std::string _error;
};

}  // namespace neb
