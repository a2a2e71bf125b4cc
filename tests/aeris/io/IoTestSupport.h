#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"

namespace lumora::test {

// Runs the loop until `done` holds. Between turns it blocks until a worker posts its
// answer (never sleeping on a timer); the limit only ends a hung test.
template <class Done>
::testing::AssertionResult runUntil(aeris::MainLoop& loop, Done done) {
    for (;;) {
        auto seen = aeris::PostSignal::count();
        loop.runUntilIdle();
        if (done()) return ::testing::AssertionSuccess();
        if (!aeris::PostSignal::waitBeyond(seen, 60000))
            return ::testing::AssertionFailure() << "no answer from the worker";
    }
}

// Sets an environment variable for the scope of a test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace lumora::test
