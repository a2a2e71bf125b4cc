#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Value.h"

// The records that Type 2 charstring decoding passes around: tokens, token lists, the
// per-glyph decode context and the sets of decoded charstrings.
namespace editor::text {

// The three kinds of charstring; their texts ("glyph", "localSubr", "globalSubr") name
// them in messages and in the decode context.
enum class CFFCharstringKind : std::uint8_t { Glyph, LocalSubr, GlobalSubr };
std::string_view charstringKindText(CFFCharstringKind kind);

// One operand or operator of a charstring.
struct CFFToken {
    bool isOperator = false;
    double value = 0;          // operands
    std::uint32_t op = 0;      // operators: the byte, or 3072 + the byte after 12
    aeris::ByteArrayPtr mask;  // hintmask and cntrmask: the mask bytes (big-endian)

    static CFFToken operand(double v) { return CFFToken{false, v, 0, nullptr}; }
    static CFFToken oper(std::uint32_t code) { return CFFToken{true, 0, code, nullptr}; }
};

// The tokens of one charstring in order. `state` tells a replay whether the list ends
// where the charstring ended (Complete), is still being recorded, or stopped at an error.
struct CFFTokenList {
    enum class State : std::uint8_t { Recording, Complete, Failed };
    std::vector<CFFToken> tokens;
    State state = State::Recording;
};
using CFFTokenListPtr = std::shared_ptr<CFFTokenList>;
using CFFTokenListMap = std::map<std::uint32_t, CFFTokenListPtr>;

// A decoding error, kept with the charstring it stopped.
struct CFFDecodeError {
    CFFCharstringKind kind;
    std::uint32_t index;
    std::string message;
};

// Token lists by glyph index and by subroutine position (operand plus bias), before the
// reached subroutines are renumbered. Every charstring is read from its bytes once per
// set; later visits replay its list. `errors` holds every decoding error of the set:
// a set with errors is not written out.
struct CFFDecodedCharStrings {
    std::uint32_t fontNum = 0;
    std::shared_ptr<CFFTokenListMap> glyph = std::make_shared<CFFTokenListMap>();
    CFFTokenListMap localSubr;
    CFFTokenListMap globalSubr;
    std::vector<CFFDecodeError> errors;

    CFFTokenListMap& map(CFFCharstringKind kind) {
        return kind == CFFCharstringKind::Glyph       ? *glyph
               : kind == CFFCharstringKind::LocalSubr ? localSubr
                                                      : globalSubr;
    }
};

// After the fix-up: the same glyph map and token lists, the reached subroutines packed
// into dense arrays whose positions are the new subroutine numbers.
struct CFFCharStringSet {
    std::uint32_t fontNum = 0;
    std::shared_ptr<CFFTokenListMap> glyph;
    std::vector<CFFTokenListPtr> localSubr;
    std::vector<CFFTokenListPtr> globalSubr;
};

// The transient storage of put and get: number keys, 0 and -0 one key, NaN a key of its own.
class CFFStorage {
public:
    void put(double key, double value) { values_[keyOf(key)] = value; }
    std::optional<double> get(double key) const;

private:
    static std::uint64_t keyOf(double key);
    std::unordered_map<std::uint64_t, double> values_;
};

// Everything one glyph's decoding shares across its nesting levels; made per glyph.
struct CFFDecodeContext {
    bool gotFirstStackClearingOperator = false;
    bool gotEndchar = false;
    std::uint32_t stemCount = 0;
    std::vector<double> operands;  // top last
    aeris::Value topDict;
    aeris::Value privateDict;
    aeris::Value glyph;  // arrays of charstring byte buffers, by kind
    aeris::Value localSubr;
    aeris::Value globalSubr;
    std::uint32_t gid = 0;
    double width = 0;
    aeris::Value fontInfo;
    std::unique_ptr<CFFStorage> storage;  // made by the machine's start callback
    // Tokens executed so far, replays included; decoding stops at kMaxTokensPerGlyph.
    std::uint32_t executedTokens = 0;

    static constexpr std::uint32_t kMaxTokensPerGlyph = 200000;

    const aeris::Value& container(CFFCharstringKind kind) const {
        return kind == CFFCharstringKind::Glyph ? glyph : kind == CFFCharstringKind::LocalSubr ? localSubr : globalSubr;
    }
};

}  // namespace editor::text
