// The operator machine on its own: every operator's stack effect and its errors.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "aeris/core/Errors.h"
#include "editor/text/QKCFFCharstringVM.h"
#include "editor/text/QKCFFUtils.h"

namespace {

using editor::text::CFFDecodeContext;
using editor::text::CFFToken;
using editor::text::QKCFFCharstringVM;
using Q = editor::text::QKCFFUtils;

// Serves both as an operand and as the expected result of reading a stack entry that does not
// exist. NaN never equals itself under ==, so stacks holding it have to go through same().
const double NaN = std::nan("");

// The stack is filled in on failure too, so a test can check which operands an operator took
// before it raised.
struct Outcome {
    std::vector<double> stack;
    std::optional<std::string> error;
};

// Takes the stack by value, so the caller's vector keeps its contents. Without a context each call
// gets a new one and stored values do not carry over; a context passed in must already be started
// by the caller. Only aeris::Error becomes an outcome, other exceptions fail the test.
Outcome execute(std::uint32_t op, std::vector<double> stack, CFFDecodeContext* context = nullptr) {
    CFFDecodeContext local;
    CFFDecodeContext& ctx = context ? *context : local;
    // A passed context is not started here, because starting it would wipe the values that the
    // storage test keeps between two calls.
    if (!context) QKCFFCharstringVM::getInstance().onStartCharStringProcessing(ctx);
    try {
        QKCFFCharstringVM::getInstance().onExecuteOperation(ctx, CFFToken::oper(op), stack);
    } catch (const aeris::Error& e) {
        // The stack is what the operator left behind: sqrt on 5 -1 has already popped the -1, so 5
        // remains.
        return {stack, e.what()};
    }
    return {stack, std::nullopt};
}

// Equal as numbers, NaN equal to NaN and -0 told from 0.
bool same(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i]) != std::isnan(b[i])) return false;
        // -0.0 == 0 holds in C++, so only the sign bit tells them apart. Two NaNs skip this check,
        // their signs do not matter.
        if (!std::isnan(a[i]) && (a[i] != b[i] || std::signbit(a[i]) != std::signbit(b[i]))) return false;
    }
    return true;
}

std::string show(const std::vector<double>& v) {
    std::string out;
    for (double d : v) out += std::to_string(d) + " ";
    return out;
}

TEST(QKCFFCharstringVM, OperatorsComputeOnTheStack) {
    // The after stack is also checked when an error is expected; a null error means the operator
    // must succeed.
    struct Case {
        std::uint32_t op;
        std::vector<double> before, after;
        const char* error = nullptr;
    };
    // The last value listed is the top of the stack. For roll the top is the shift and below it
    // the count: 1 2 3 with count 3 and shift 1 becomes 3 1 2, and shift 7 gives the same since 7
    // mod 3 is 1. For ifelse the first value is kept when the third is at most the fourth, so 1 1
    // gives 10 and 2 1 gives 20; a comparison with NaN is false and also gives 20.
    const Case cases[] = {
        {Q::cType2Operator_abs, {1, -3}, {1, 3}},
        {Q::cType2Operator_abs, {-0.0}, {0}},
        {Q::cType2Operator_neg, {0}, {-0.0}},
        {Q::cType2Operator_sqrt, {9}, {3}},
        {Q::cType2Operator_sqrt, {-0.0}, {-0.0}},
        {Q::cType2Operator_sqrt, {NaN}, {NaN}},
        {Q::cType2Operator_sqrt, {5, -1}, {5}, "Math error: Negative argument to sqrt operator"},
        {Q::cType2Operator_not, {0}, {1}},
        {Q::cType2Operator_not, {NaN}, {0}},
        {Q::cType2Operator_add, {2, 3}, {5}},
        {Q::cType2Operator_sub, {2, 3}, {-1}},
        {Q::cType2Operator_mul, {2, 3.5}, {7}},
        {Q::cType2Operator_div, {7, 2}, {3.5}},
        {Q::cType2Operator_div, {1, NaN}, {NaN}},
        {Q::cType2Operator_div, {1, -0.0}, {}, "Math error: Divide by zero"},
        {Q::cType2Operator_div, {1, 0}, {}, "Math error: Divide by zero"},
        {Q::cType2Operator_and, {2, NaN}, {1}},
        {Q::cType2Operator_and, {2, 0}, {0}},
        {Q::cType2Operator_or, {0, 0}, {0}},
        {Q::cType2Operator_or, {0, -1}, {1}},
        {Q::cType2Operator_eq, {NaN, NaN}, {0}},
        {Q::cType2Operator_eq, {-0.0, 0}, {1}},
        {Q::cType2Operator_drop, {1, 2, 3}, {1, 2}},
        {Q::cType2Operator_exch, {1, 2}, {2, 1}},
        {Q::cType2Operator_dup, {4}, {4, 4}},
        {Q::cType2Operator_dup, {}, {NaN, NaN}},
        {Q::cType2Operator_index, {7, 8, 0}, {7, 8, 8}},
        {Q::cType2Operator_index, {7, 8, 1}, {7, 8, 7}},
        {Q::cType2Operator_index, {7, 8, 2}, {7, 8, NaN}},
        {Q::cType2Operator_index, {7, 8, -1}, {7, 8, NaN}},
        {Q::cType2Operator_index, {7, 8, 0.5}, {7, 8, NaN}},
        {Q::cType2Operator_roll, {1, 2, 3, 3, 1}, {3, 1, 2}},
        {Q::cType2Operator_roll, {1, 2, 3, 3, -1}, {2, 3, 1}},
        {Q::cType2Operator_roll, {1, 2, 3, 3, 7}, {3, 1, 2}},
        {Q::cType2Operator_roll, {1, 2, 3, 0, 5}, {1, 2, 3}},
        {Q::cType2Operator_roll, {1, -1, 1}, {1}, "Index out of bounds for roll operator"},
        {Q::cType2Operator_roll, {1, 2, 5, 1}, {1, 2}, "Index out of bounds for roll operator"},
        {Q::cType2Operator_roll, {1, 2, 1.5, 1}, {1, 2}, "Index out of bounds for roll operator"},
        {Q::cType2Operator_ifelse, {10, 20, 1, 1}, {10}},
        {Q::cType2Operator_ifelse, {10, 20, 2, 1}, {20}},
        {Q::cType2Operator_ifelse, {10, 20, NaN, 1}, {20}},
        {Q::cType2Operator_rlineto, {1, 2, 3, 4}, {}},
        {Q::cType2Operator_hstem, {}, {}},
    };
    for (const Case& c : cases) {
        Outcome run = execute(c.op, c.before);
        EXPECT_TRUE(same(run.stack, c.after))
            << "op " << c.op << " on " << show(c.before) << "gave " << show(run.stack);
        // Both a missing error and a null expectation become empty text, so an unexpected error
        // fails here as well.
        EXPECT_EQ(run.error.value_or(""), c.error ? c.error : "") << "op " << c.op;
    }
}

TEST(QKCFFCharstringVM, StorageLivesForOneGlyph) {
    CFFDecodeContext context;
    auto& vm = QKCFFCharstringVM::getInstance();
    vm.onStartCharStringProcessing(context);
    // put takes the index from the top and the value from below it: 5 is stored at 40.
    EXPECT_TRUE(same(execute(Q::cType2Operator_put, {5, 40}, &context).stack, {}));
    EXPECT_TRUE(same(execute(Q::cType2Operator_get, {40}, &context).stack, {5}));
    // Stored at -0.0 and read at 0: both name the same slot.
    execute(Q::cType2Operator_put, {6, -0.0}, &context);
    EXPECT_TRUE(same(execute(Q::cType2Operator_get, {0}, &context).stack, {6}));
    // NaN works as an index too, although it is not equal to itself.
    execute(Q::cType2Operator_put, {7, NaN}, &context);
    EXPECT_TRUE(same(execute(Q::cType2Operator_get, {NaN}, &context).stack, {7}));
    EXPECT_EQ(execute(Q::cType2Operator_get, {3}, &context).error, "Uninitialized storage accessed by get operator");
    // Starting the next charstring empties the storage, so the value put at 40 is gone.
    vm.onStartCharStringProcessing(context);
    EXPECT_TRUE(execute(Q::cType2Operator_get, {40}, &context).error.has_value());
    CFFDecodeContext unstarted;
    std::vector<double> stack{1, 2};
    // Called without execute(), which would turn an aeris::Error into an outcome. A context that
    // was never started has no storage to put into.
    EXPECT_THROW(vm.onExecuteOperation(unstarted, CFFToken::oper(Q::cType2Operator_put), stack), aeris::TypeError);
}

TEST(QKCFFCharstringVM, RandomIsRepeatableAndNeverZero) {
    QKCFFCharstringVM::seedRandom(42);
    std::vector<double> first;
    for (int i = 0; i < 1000; ++i) first.push_back(execute(Q::cType2Operator_random, {}).stack.at(0));
    // The generator's state belongs to the class and not to a context: each execute() here uses a
    // new context, yet the sequence goes on from call to call and restarts only with the seed.
    QKCFFCharstringVM::seedRandom(42);
    for (int i = 0; i < 1000; ++i) {
        double r = execute(Q::cType2Operator_random, {}).stack.at(0);
        EXPECT_EQ(r, first[i]);
        EXPECT_GT(r, 0);
        // The range is open at 0 and closed at 1.
        EXPECT_LE(r, 1);
    }
}

}  // namespace
