#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "editor/text/CFFCharStrings.h"

namespace editor::text {

// Carries out the stack effects of Type 2 charstring operators while a charstring is
// decoded. It keeps no state: put/get use the decode context's storage, made anew by
// onStartCharStringProcessing for each glyph. The twenty arithmetic, storage, conditional
// and stack operators compute on the operand stack; any other operator empties it.
//
// Errors ("Math error: Divide by zero", "Math error: Negative argument to sqrt operator",
// "Index out of bounds for roll operator", "Uninitialized storage accessed by get
// operator") are aeris::Error, raised after the operator's arguments were popped.
// A pop from an empty stack gives NaN. `index` and `roll` never reach below the stack.
class QKCFFCharstringVM {
public:
    QKCFFCharstringVM() = default;
    virtual ~QKCFFCharstringVM() = default;

    static QKCFFCharstringVM& getInstance();

    virtual void onStartCharStringProcessing(CFFDecodeContext& decodeContext);
    virtual void onEndCharStringProcessing(CFFDecodeContext& decodeContext);
    virtual void onCharStringProcessingError(CFFDecodeContext& decodeContext, const std::exception& error);
    virtual void onExecuteOperation(CFFDecodeContext& decodeContext, const CFFToken& token,
                                    std::vector<double>& operands);

    // `random` draws from one process-wide generator; tests seed it for repeatable runs.
    // Its results lie in (0, 1].
    static void seedRandom(std::uint64_t seed);
    static double nextRandom();
};

}  // namespace editor::text
