/*
 * Keeps one process-wide table from pixel address to a shared row count, so that a reader on
 * another thread can wait until the rows it wants are drawn. The drawing side raises the count
 * with rowsFinal(), and awaitFor() hands out a wait that shares the state, so it still works after
 * the owner is gone.
 */
#include "aeris/ext/RowsInOrder.h"

#include <atomic>
#include <limits>
#include <map>
#include <mutex>

namespace aeris::ext {

struct RowsInOrder::State {
    std::atomic<std::uint32_t> rows{0};
};

namespace {

struct Coming {
    std::mutex mutex;
    std::map<const void*, std::shared_ptr<RowsInOrder::State>> byBits;
};

Coming& coming() {
    static Coming all;
    return all;
}

}  // namespace

RowsInOrder::RowsInOrder(const void* bits) : state_(std::make_shared<State>()) {
    auto& all = coming();
    std::lock_guard hold(all.mutex);
    all.byBits[bits] = state_;
}

RowsInOrder::~RowsInOrder() {
    allFinal();
    auto& all = coming();
    std::lock_guard hold(all.mutex);
    // Looks for its own state, not its address, because a later object for the same pixels may
    // have replaced the entry.
    for (auto it = all.byBits.begin(); it != all.byBits.end(); ++it)
        if (it->second == state_) {
            all.byBits.erase(it);
            break;
        }
}

void RowsInOrder::rowsFinal(std::uint32_t rows) {
    std::uint32_t seen = state_->rows.load(std::memory_order_relaxed);
    // A lower count reported late does not take the value back.
    while (seen < rows && !state_->rows.compare_exchange_weak(seen, rows, std::memory_order_release)) {}
    state_->rows.notify_all();
}

void RowsInOrder::allFinal() {
    state_->rows.store(std::numeric_limits<std::uint32_t>::max(), std::memory_order_release);
    state_->rows.notify_all();
}

RowsInOrder::Await RowsInOrder::awaitFor(const void* bits) {
    std::shared_ptr<State> state;
    {
        auto& all = coming();
        std::lock_guard hold(all.mutex);
        const auto it = all.byBits.find(bits);
        if (it == all.byBits.end()) return {};
        state = it->second;
    }
    return [state](std::uint32_t rows) {
        for (std::uint32_t in = state->rows.load(std::memory_order_acquire); in < rows;
             in = state->rows.load(std::memory_order_acquire))
            state->rows.wait(in, std::memory_order_acquire);
    };
}

}  // namespace aeris::ext
