#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "aeris/core/MainLoop.h"
#include "aeris/core/Value.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "extension/native/JobControl.h"
#include "extension/native/LumoraExtension.h"

namespace extension::native::test {

// An "am" or "ss" context of the real extension over runtime bitmaps.
class ImageJobContextTest : public ::testing::Test {
protected:
    void open(const char* type) {
        aeris::BitmapData::registerNativeClass();
        registerLumoraExtension();
        context_ = aeris::ExtensionContext::createExtensionContext(kExtensionID, type);
        ASSERT_TRUE(context_);
    }
    void TearDown() override {
        if (context_) context_->dispose();
        JobControl::probe() = nullptr;
    }

    template <class... A>
    int code(const std::string& name, A&&... args) {
        aeris::Value v = context_->call(name, std::forward<A>(args)...);
        return v.isNumber() ? int(v.asNumber()) : -99999;
    }

    // Polls "getResult" (with these arguments) until it stops answering "running".
    template <class... A>
    int waitForResult(A&&... args) {
        int answer = 0;
        while ((answer = code("getResult", args...)) == 1001) std::this_thread::yield();
        return answer;
    }

    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    std::shared_ptr<aeris::ExtensionContext> context_;
};

// Holds the job's thread at its check number `at` until its owner asks it to stop, so that
// the owner's call lands while the job runs.
class StopWhileRunning {
public:
    explicit StopWhileRunning(std::uint64_t at) : at_(at) {
        JobControl::probe() = [this](const JobControl& control, std::uint64_t n) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (n != at_ || fired_) return;
                fired_ = true;
            }
            reached_.notify_all();
            while (!control.stopRequested()) std::this_thread::yield();
            stoppedAt_ = n;  // check() throws right after this: no work past the request
        };
    }
    ~StopWhileRunning() { JobControl::probe() = nullptr; }

    void waitUntilReached() {
        std::unique_lock<std::mutex> lock(mutex_);
        reached_.wait(lock, [this] { return fired_; });
    }
    // The check at which the held job saw its stop (0 if it never did).
    std::uint64_t stoppedAt() const { return stoppedAt_; }

private:
    std::uint64_t at_;
    std::mutex mutex_;
    std::condition_variable reached_;
    bool fired_ = false;
    std::atomic<std::uint64_t> stoppedAt_{0};
};

}  // namespace extension::native::test
