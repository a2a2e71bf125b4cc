/*
 * Computes what each Type 2 operator does to the operand stack. The decoder opens a glyph with
 * onStartCharStringProcessing, which gives the context fresh storage, and then hands operators to
 * onExecuteOperation. Results go back onto the stack, where the next operator finds them; put and
 * get also use the storage in the context. How many operands an operator needs is checked by the
 * decoder, before and after the call. Apart from the random generator, nothing here carries over
 * from one glyph to the next.
 */
#include "editor/text/QKCFFCharstringVM.h"

#include <bit>
#include <cmath>
#include <random>

#include "aeris/core/Conversions.h"
#include "aeris/core/Errors.h"
#include "editor/text/QKCFFUtils.h"
#include "neb/core/NullReference.h"

namespace editor::text {

namespace {

// Seeded from the system on first use; seedRandom reseeds this same engine, so it changes the
// draws of later nextRandom calls.
std::mt19937_64& generator() {
    static std::mt19937_64 engine{std::random_device{}()};
    return engine;
}

double pop(std::vector<double>& stack) {
    if (stack.empty()) return std::nan("");
    double v = stack.back();
    stack.pop_back();
    return v;
}

CFFStorage& storageOf(CFFDecodeContext& context) {
    if (!context.storage) neb::throwNullReference("storage");
    return *context.storage;
}

void roll(std::vector<double>& stack, double n, double j) {
    // A count that is negative, not whole, or deeper than the stack names values that
    // are not there.
    if (!(n >= 0) || n != std::trunc(n) || n > static_cast<double>(stack.size()))
        throw aeris::Error("Index out of bounds for roll operator");
    auto count = static_cast<std::size_t>(n);
    // The top n values are copied out first, because the loop rebuilds the stack in their place.
    // With n = 0 the loop, and with it the fmod by n, does not run.
    std::vector<double> block(stack.end() - static_cast<std::ptrdiff_t>(count), stack.end());
    stack.resize(stack.size() - count);
    for (std::size_t i = 0; i < count; ++i) {
        // Place i takes the value j places below it, counted round the block. fmod keeps the sign
        // of its first argument, hence the correction for a negative k. With n = 3 and j = 1 the
        // block a b c gives k = 2, 0, 1 and becomes c a b.
        std::int32_t k = aeris::toInt32(std::fmod(static_cast<double>(i) - j, n));
        if (k < 0) k = aeris::toInt32(k + n);
        stack.push_back(block[static_cast<std::size_t>(k)]);
    }
}

}  // namespace

std::optional<double> CFFStorage::get(double key) const {
    auto it = values_.find(keyOf(key));
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

// Keys are compared by bit pattern, so values that must share a slot are folded first: NaNs to one
// pattern, and -0 to 0, which differ in the sign bit.
std::uint64_t CFFStorage::keyOf(double key) {
    if (std::isnan(key)) return 0x7FF8000000000000ull;
    if (key == 0) return 0;
    return std::bit_cast<std::uint64_t>(key);
}

QKCFFCharstringVM& QKCFFCharstringVM::getInstance() {
    static QKCFFCharstringVM cInstance;
    return cInstance;
}

void QKCFFCharstringVM::seedRandom(std::uint64_t seed) { generator().seed(seed); }

// The distribution yields values from 0 up to but not including 1; subtracting from 1 turns that
// into the range without 0.
double QKCFFCharstringVM::nextRandom() { return 1.0 - std::uniform_real_distribution<double>(0.0, 1.0)(generator()); }

void QKCFFCharstringVM::onStartCharStringProcessing(CFFDecodeContext& decodeContext) {
    decodeContext.storage = std::make_unique<CFFStorage>();
}

void QKCFFCharstringVM::onEndCharStringProcessing(CFFDecodeContext&) {}

void QKCFFCharstringVM::onCharStringProcessingError(CFFDecodeContext&, const std::exception&) {}

void QKCFFCharstringVM::onExecuteOperation(CFFDecodeContext& decodeContext, const CFFToken& token,
                                           std::vector<double>& stack) {
    using Q = QKCFFUtils;
    switch (token.op) {
        case Q::cType2Operator_random: stack.push_back(nextRandom()); break;
        case Q::cType2Operator_abs: stack.push_back(std::fabs(pop(stack))); break;
        case Q::cType2Operator_neg: stack.push_back(-pop(stack)); break;
        case Q::cType2Operator_sqrt: {
            double x = pop(stack);
            if (x < 0) throw aeris::Error("Math error: Negative argument to sqrt operator");
            stack.push_back(std::sqrt(x));
            break;
        }
        case Q::cType2Operator_not: stack.push_back(pop(stack) == 0 ? 1 : 0); break;
        case Q::cType2Operator_add: {
            double b = pop(stack), a = pop(stack);
            stack.push_back(a + b);
            break;
        }
        case Q::cType2Operator_sub: {
            // The top of the stack is the right-hand operand, so b is popped before a; sub and div
            // depend on this order.
            double b = pop(stack), a = pop(stack);
            stack.push_back(a - b);
            break;
        }
        case Q::cType2Operator_mul: {
            double b = pop(stack), a = pop(stack);
            stack.push_back(a * b);
            break;
        }
        case Q::cType2Operator_div: {
            double b = pop(stack), a = pop(stack);
            if (b == 0) throw aeris::Error("Math error: Divide by zero");
            stack.push_back(a / b);
            break;
        }
        case Q::cType2Operator_and: {
            double b = pop(stack), a = pop(stack);
            stack.push_back(a != 0 && b != 0 ? 1 : 0);
            break;
        }
        case Q::cType2Operator_or: {
            double b = pop(stack), a = pop(stack);
            stack.push_back(a != 0 || b != 0 ? 1 : 0);
            break;
        }
        case Q::cType2Operator_eq: {
            double b = pop(stack), a = pop(stack);
            stack.push_back(a == b ? 1 : 0);
            break;
        }
        case Q::cType2Operator_drop: pop(stack); break;
        case Q::cType2Operator_exch: {
            double b = pop(stack), a = pop(stack);
            stack.push_back(b);
            stack.push_back(a);
            break;
        }
        case Q::cType2Operator_index: {
            double i = pop(stack);
            // With 10 20 30 left after the pop, index 0 gives 30 and index 2 gives 10.
            bool names = i >= 0 && i == std::trunc(i) && i < static_cast<double>(stack.size());
            stack.push_back(names ? stack[stack.size() - 1 - static_cast<std::size_t>(i)] : std::nan(""));
            break;
        }
        case Q::cType2Operator_roll: {
            double j = pop(stack), n = pop(stack);
            roll(stack, n, j);
            break;
        }
        case Q::cType2Operator_dup: {
            double x = pop(stack);
            stack.push_back(x);
            stack.push_back(x);
            break;
        }
        case Q::cType2Operator_put: {
            double i = pop(stack), value = pop(stack);
            storageOf(decodeContext).put(i, value);
            break;
        }
        case Q::cType2Operator_get: {
            double i = pop(stack);
            auto value = storageOf(decodeContext).get(i);
            if (!value) throw aeris::Error("Uninitialized storage accessed by get operator");
            stack.push_back(*value);
            break;
        }
        case Q::cType2Operator_ifelse: {
            // Popped in reverse of their order in the charstring: s1 = 5, s2 = 7, v1 = 1, v2 = 2
            // leaves 5.
            double v2 = pop(stack), v1 = pop(stack), s2 = pop(stack), s1 = pop(stack);
            stack.push_back(v1 <= v2 ? s1 : s2);
            break;
        }
        default: stack.clear(); break;
    }
}

}  // namespace editor::text
