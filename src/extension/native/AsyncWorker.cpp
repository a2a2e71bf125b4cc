#include "extension/native/AsyncWorker.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include <sys/mman.h>

#include "aeris/core/OnThreads.h"

namespace extension::native {

namespace {

struct Hold {
    std::mutex mutex;
    std::condition_variable released;
    bool holding = false;
};

Hold& hold() {
    static Hold h;
    return h;
}

void waitWhileHeld() {
    auto& h = hold();
    std::unique_lock lock(h.mutex);
    h.released.wait(lock, [&] { return !h.holding; });
}

constexpr std::size_t kOutputStep = 131072;

}  // namespace

ECAsyncWorker::HoldScope::HoldScope() {
    std::lock_guard lock(hold().mutex);
    hold().holding = true;
}

ECAsyncWorker::HoldScope::~HoldScope() { release(); }

void ECAsyncWorker::HoldScope::release() {
    {
        std::lock_guard lock(hold().mutex);
        hold().holding = false;
    }
    hold().released.notify_all();
}

ECAsyncWorker::~ECAsyncWorker() {
    // Owners wait first; this only keeps a forgotten thread from outliving its object.
    RequestCancel();
    Thread::join();
}

bool ECAsyncWorker::Start() {
    if (everStarted_) return false;
    bool started = Begin() && Thread::start();
    everStarted_ = started;
    DidStart(started);
    return started;
}

void ECAsyncWorker::RequestCancel() {
    if (everStarted_) raiseCancel();
}

int ECAsyncWorker::Wait() {
    if (!everStarted_) return 0;
    Thread::join();
    return result_;
}

void ECAsyncWorker::run() {
    running_.store(1, std::memory_order_release);
    running_.notify_all();
    waitWhileHeld();
    int result = kExportPrepareFailed;
    try {
        if (Prepare()) result = Run();
    } catch (...) {
        result = kExportPrepareFailed;
    }
    result_ = result;
    try {
        Finalize();
    } catch (...) {}
    finished_.store(1, std::memory_order_release);
    try {
        DidFinish(result);
    } catch (...) {}
}

ECAsyncExporter::ECAsyncExporter(const std::uint8_t* source, std::size_t inputSize)
    : source_(source), inputSize_(inputSize) {}

ECAsyncExporter::~ECAsyncExporter() {
    // The thread must be gone before the buffers it writes.
    RequestCancel();
    Wait();
    releaseInput();
    std::free(output_);
}

void ECAsyncExporter::setCallbacks(ProgressCallback progress, FinishedCallback finished) {
    progressCallback_ = std::move(progress);
    finishedCallback_ = std::move(finished);
}

std::size_t ECAsyncExporter::grownCapacity(std::size_t size, std::size_t n) {
    return (size + n + kOutputStep) / kOutputStep * kOutputStep;
}

namespace {
constexpr std::size_t kHugePage = std::size_t(2) << 20;

// The last big input mapping let go, kept for the next export that fits in it: fresh
// memory is cleared by the kernel page by page (on a virtual machine the host may have to
// back it again first), which took from a tenth of a JPEG export to several times one. Its
// pages are given back lazily (MADV_FREE): the kernel takes them first when memory runs short.
struct SpareMapping {
    std::mutex mutex;
    std::uint8_t* at = nullptr;
    std::size_t length = 0;
};

SpareMapping& spareMapping() {
    static auto* spare = new SpareMapping;  // never destroyed: exporters may end at exit
    return *spare;
}

std::uint8_t* takeSpareMapping(std::size_t used, std::size_t& length) {
    auto& spare = spareMapping();
    std::lock_guard lock(spare.mutex);
    if (!spare.at || spare.length < used) return nullptr;
    length = spare.length;
    return std::exchange(spare.at, nullptr);
}

void keepSpareMapping(std::uint8_t* at, std::size_t length) {
    madvise(at, length, MADV_FREE);
    auto& spare = spareMapping();
    std::unique_lock lock(spare.mutex);
    if (spare.at && spare.length >= length) {
        lock.unlock();
        munmap(at, length);
        return;
    }
    std::uint8_t* const old = std::exchange(spare.at, at);
    const std::size_t oldLength = std::exchange(spare.length, length);
    lock.unlock();
    if (old) munmap(old, oldLength);
}

std::uint8_t* newHugeMapping(std::size_t used) {
    void* mapping = mmap(nullptr, used + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    if (aligned > start) munmap(mapping, aligned - start);
    if (start + kHugePage > aligned) munmap(reinterpret_cast<void*>(aligned + used), start + kHugePage - aligned);
    madvise(reinterpret_cast<void*>(aligned), used, MADV_HUGEPAGE);
    return reinterpret_cast<std::uint8_t*>(aligned);
}

}  // namespace

bool ECAsyncExporter::Begin() {
    // A large input gets a mapping of its own on huge pages: the copy into fresh memory
    // otherwise takes one page fault per 4 KiB, more than a tenth of a JPEG export.
    if (inputSize_ >= kHugePage) {
        const std::size_t used = (inputSize_ + kHugePage - 1) / kHugePage * kHugePage;
        std::size_t length = used;
        input_ = takeSpareMapping(used, length);
        if (!input_) input_ = newHugeMapping(used);
        if (input_) inputMapping_ = length;
    }
    if (!input_) input_ = static_cast<std::uint8_t*>(std::malloc(inputSize_ ? inputSize_ : 1));
    return input_ != nullptr;
}

void ECAsyncExporter::DidStart(bool started) {
    if (!started) return releaseInput();
    // A new thread may be queued behind its starter on the starter's core, so the run
    // would begin only once the copy is done: this thread sleeps until the run is up,
    // and wakes where a core is free.
    awaitRunning();
    copyInput();
}

void ECAsyncExporter::copyInput() {
    // The copy (and the kernel's clearing of the fresh pages under it) overlaps the run: the
    // first piece goes in order here, published as it grows, the others on the remaining
    // cores but one, which is the run's. The caller waits for all of it before it may change
    // its pixels.
    constexpr std::size_t kPieceBytes = std::size_t(8) << 20, kStepBytes = std::size_t(1) << 20;
    const unsigned cores = std::max(1u, aeris::usableCores());
    // A source still being drawn comes in order: one piece, each step once it is in.
    const unsigned pieces =
        awaitSource_ ? 1u : unsigned(std::clamp<std::size_t>(inputSize_ / kPieceBytes, 1, std::max(1u, cores - 1)));
    aeris::onThreads(pieces, [&](unsigned i) {
        const std::size_t from = inputSize_ * i / pieces, to = inputSize_ * (i + 1) / pieces;
        if (i > 0) {
            if (to > from) std::memcpy(input_ + from, source_ + from, to - from);
            return;
        }
        for (std::size_t at = from; at < to;) {
            const std::size_t end = std::min(to, at + kStepBytes);
            if (awaitSource_) awaitSource_(end);
            std::memcpy(input_ + at, source_ + at, end - at);
            copied_.store(end, std::memory_order_release);
            copied_.notify_all();
            at = end;
        }
    });
    source_ = nullptr;
    awaitSource_ = nullptr;
    copied_.store(inputSize_, std::memory_order_release);
    copied_.notify_all();
}

void ECAsyncExporter::awaitInput(std::size_t bytes) const {
    for (std::size_t in = copied_.load(std::memory_order_acquire); in < bytes;
         in = copied_.load(std::memory_order_acquire))
        copied_.wait(in, std::memory_order_acquire);
}

void ECAsyncExporter::releaseInput() {
    if (inputMapping_)
        keepSpareMapping(input_, inputMapping_);
    else
        std::free(input_);
    input_ = nullptr;
    inputMapping_ = 0;
}

bool ECAsyncExporter::Prepare() {
    const std::size_t estimate = EstimatedOutputSize();
    return estimate == 0 || capacity_ - outputSize_ >= estimate || reserve(estimate);
}

bool ECAsyncExporter::reserve(std::size_t n) {
    if (capacity_ - outputSize_ >= n) return true;
    const std::size_t capacity = grownCapacity(outputSize_, n);
    auto* grown = static_cast<std::uint8_t*>(std::realloc(output_, capacity));
    if (!grown) return false;
    output_ = grown;
    capacity_ = capacity;
    return true;
}

bool ECAsyncExporter::append(const void* bytes, std::size_t n) {
    if (!reserve(n)) return false;
    if (n) std::memcpy(output_ + outputSize_, bytes, n);
    outputSize_ += n;
    return true;
}

void ECAsyncExporter::freeOutput() {
    std::free(output_);
    output_ = nullptr;
    outputSize_ = 0;
    capacity_ = 0;
}

void ECAsyncExporter::Finalize() {
    if (runResult() != kExportDone) {
        freeOutput();
    } else if (outputSize_ < capacity_ && outputSize_ > 0) {
        if (auto* shrunk = static_cast<std::uint8_t*>(std::realloc(output_, outputSize_))) {
            output_ = shrunk;
            capacity_ = outputSize_;
        }
    }
    // A run that ends early must not take the memory the starting thread still copies into.
    awaitInput(inputSize_);
    releaseInput();
}

void ECAsyncExporter::DidFinish(int result) {
    if (finishedCallback_) finishedCallback_(result);
}

bool ECAsyncExporter::SetProgress(int percent) {
    if (percent == progress_.load(std::memory_order_relaxed)) return true;
    progress_.store(percent, std::memory_order_release);
    return progressCallback_ ? progressCallback_(percent) : true;
}

bool ECAsyncExporter::progressPoint(int percent) {
    if (!SetProgress(percent)) raiseCancel();
    return cancelRequested();
}

}  // namespace extension::native
