#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace aeris::ext {

// Pixels handed to native code while their rows are still being drawn from the top (a
// picture given to its encoder as it is flattened). While one lives for the pixels at
// `bits`, native code that reads them in order asks awaitFor(bits) and waits for each row
// before it reads it. Rows are reported from any thread; the owner makes it before handing
// the pixels out and lets it go (every row then counts as final) before it changes them.
class RowsInOrder {
public:
    explicit RowsInOrder(const void* bits);
    ~RowsInOrder();
    RowsInOrder(const RowsInOrder&) = delete;
    RowsInOrder& operator=(const RowsInOrder&) = delete;

    // The first `rows` rows are final.
    void rowsFinal(std::uint32_t rows);
    // Every row counts as final: also when the drawing stopped, so that no reader waits for
    // rows that will not come (the owner then drops what the readers made).
    void allFinal();

    // The wait for the first `rows` rows of the pixels at `bits`; empty when all are final.
    using Await = std::function<void(std::uint32_t rows)>;
    static Await awaitFor(const void* bits);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace aeris::ext
