/*
 * Saves a variable's old value at construction and at destruction puts it back, or unsets it if
 * there was none, so nested scopes unwind in order.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace lumora::test {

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
    // Kept as a pointer, not copied: the name must outlive the object, as a literal does.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace lumora::test
