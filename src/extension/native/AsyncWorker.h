#pragma once

// The export workers: one job on one worker thread, its progress and result reported
// through callbacks, its output kept until the owner fetches or frees it.
//
// Result codes of a run: 0 done, −1 the compressor failed or ran out of memory, −2 the
// preparation failed or an exception escaped, −3 the image codec failed, −4 cancelled.
// A run that does not end with 0 leaves no output behind: partial bytes are never
// handed out as a file.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "codec/Thread.h"

namespace extension::native {

inline constexpr int kExportDone = 0;
inline constexpr int kExportCompressorFailed = -1;
inline constexpr int kExportPrepareFailed = -2;
inline constexpr int kExportCodecFailed = -3;
inline constexpr int kExportCancelled = -4;

// Two threads touch a worker: the owner's (start, cancel, wait, fetch) and the worker's
// own. The owner reads results and output only after finished() answered true, which
// the worker raises once the output is complete (release/acquire).
class ECAsyncWorker : private codec::Thread {
public:
    ~ECAsyncWorker() override;

    // Begin on the calling thread, then the thread; DidStart hears whether it started.
    // False when this worker was started before, Begin fails or no thread starts.
    bool Start();
    bool everStarted() const { return everStarted_; }

    virtual int GetProgress() const { return finished() ? 100 : 0; }
    // Counted only once the thread started; the run notices it at its next progress point.
    void RequestCancel();
    bool finished() const { return finished_.load(std::memory_order_acquire) != 0; }
    // Waits for the thread once (later calls return at once) and answers the run's result;
    // 0 when no thread was started.
    int Wait();

    // Tests: while a hold lives, started runs wait before their first step until the
    // hold is released (or goes). Holds do not nest.
    class HoldScope {
    public:
        HoldScope();
        ~HoldScope();
        HoldScope(const HoldScope&) = delete;
        HoldScope& operator=(const HoldScope&) = delete;
        void release();
    };

protected:
    ECAsyncWorker() = default;

    virtual bool Begin() { return true; }
    virtual void DidStart(bool) {}
    virtual bool Prepare() { return true; }
    virtual int Run() = 0;
    virtual void DidFinish(int) {}
    virtual void Finalize() {}

    bool cancelRequested() const { return cancelRequests_.load(std::memory_order_acquire) != 0; }
    // The result of Run (or −2), set before Finalize runs.
    int runResult() const { return result_; }
    void raiseCancel() { cancelRequests_.fetch_add(1, std::memory_order_acq_rel); }
    // Returns once the started thread runs.
    void awaitRunning() const { running_.wait(0, std::memory_order_acquire); }

private:
    void run() override;

    std::atomic<int> cancelRequests_{0};
    std::atomic<int> finished_{0};
    std::atomic<int> running_{0};
    bool everStarted_ = false;
    int result_ = 0;
};

// A worker that turns a private copy of its input into an output buffer of bytes.
class ECAsyncExporter : public ECAsyncWorker {
public:
    // Progress (percent) and finish (result) reports, called on the worker thread. The
    // progress report's false answer cancels the run.
    using ProgressCallback = std::function<bool(int percent)>;
    using FinishedCallback = std::function<void(int result)>;

    void setCallbacks(ProgressCallback progress, FinishedCallback finished);

    int GetProgress() const override { return progress_.load(std::memory_order_acquire); }
    // The output once finished() answered true.
    const std::uint8_t* output() const { return output_; }
    std::size_t outputSize() const { return outputSize_; }
    void freeOutput();

    ~ECAsyncExporter() override;

    // Room for n more bytes: (size + n + 131,072) rounded down to a multiple of 131,072.
    static std::size_t grownCapacity(std::size_t size, std::size_t n);

protected:
    // `source` is read by Begin only, on the starting thread.
    ECAsyncExporter(const std::uint8_t* source, std::size_t inputSize);

    // A source still being written in order: the copy waits for its first n bytes with
    // awaitSource(n) before it reads them, in one piece from the start.
    void setSourceAwait(std::function<void(std::size_t bytes)> awaitSource) { awaitSource_ = std::move(awaitSource); }

    // Begin makes room for the copy; DidStart makes it, on the starting thread while the run
    // already reads what is in.
    bool Begin() override;
    void DidStart(bool started) override;
    bool Prepare() override;
    void DidFinish(int result) override;
    void Finalize() override;

    // Reports a changed percentage; unchanged values are not reported again.
    virtual bool SetProgress(int percent);
    virtual std::size_t EstimatedOutputSize() const { return 0; }

    // A progress point of a run: reports, and answers true when the run must stop.
    bool progressPoint(int percent);
    // Makes room for n more bytes (growth rule); false when memory runs short.
    bool reserve(std::size_t n);
    bool append(const void* bytes, std::size_t n);

    // The copy, once whole (waits for it).
    std::uint8_t* input() const {
        awaitInput(inputSize_);
        return input_;
    }
    // The copy once its first `bytes` are in: a run reading it in order starts before the end.
    std::uint8_t* inputPrefix(std::size_t bytes) const {
        awaitInput(bytes);
        return input_;
    }
    std::size_t inputSize() const { return inputSize_; }
    std::uint8_t* outputBuffer() const { return output_; }
    std::size_t outputCapacity() const { return capacity_; }
    void setOutputSize(std::size_t size) { outputSize_ = size; }

private:
    void copyInput();
    void awaitInput(std::size_t bytes) const;
    void releaseInput();

    const std::uint8_t* source_;
    std::function<void(std::size_t bytes)> awaitSource_;
    std::uint8_t* input_ = nullptr;
    std::size_t inputMapping_ = 0;  // the length of input_'s own mapping, else 0 (malloc)
    std::size_t inputSize_;
    std::atomic<std::size_t> copied_{0};  // the copy's bytes in, in order from the start
    std::uint8_t* output_ = nullptr;
    std::size_t outputSize_ = 0;
    std::size_t capacity_ = 0;
    std::atomic<int> progress_{0};
    ProgressCallback progressCallback_;
    FinishedCallback finishedCallback_;
};

}  // namespace extension::native
