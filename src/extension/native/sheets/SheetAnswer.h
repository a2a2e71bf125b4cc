#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"
#include "extension/native/PhotoReader.h"

namespace extension::native {

// A sheet's answer to its caller: the picture, or none for a cancel, handed once on the
// main thread after the sheet was taken down there. Taken from any thread.
class SheetAnswer {
public:
    using Finish = std::function<void(std::optional<PhotoPixels>)>;
    explicit SheetAnswer(Finish finish) : finish_(std::move(finish)), loop_(aeris::MainLoop::instance()) {}

    // Claims the answer; false when it was claimed before (answered, or the sheet closed).
    bool claim() {
        std::lock_guard lock(mutex_);
        return !std::exchange(claimed_, true);
    }
    bool claimed() {
        std::lock_guard lock(mutex_);
        return claimed_;
    }
    const std::weak_ptr<aeris::MainLoop>& loop() const { return loop_; }

    // After a claim: on the main thread, while `owner` lives, `close` and then the answer.
    void send(std::weak_ptr<void> owner, std::function<void()> close, std::optional<PhotoPixels> picture) {
        aeris::PostSignal::post(loop_, [this, owner = std::move(owner), close = std::move(close),
                                        picture = std::move(picture)]() mutable {
            const auto alive = owner.lock();
            if (!alive) return;
            Finish finish = std::move(finish_);
            close();
            if (finish) finish(std::move(picture));
        });
    }

private:
    std::mutex mutex_;
    bool claimed_ = false;
    Finish finish_;
    std::weak_ptr<aeris::MainLoop> loop_;
};

}  // namespace extension::native
