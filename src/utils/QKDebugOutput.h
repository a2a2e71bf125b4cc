#pragma once

#include <functional>
#include <string>

namespace utils {

// The application's debug output (debugStr). Until the application object takes it
// over, lines go to the hook when one is set and to standard error otherwise.
class QKDebugOutput {
public:
    using Hook = std::function<void(const std::string&)>;

    static void debugStr(const std::string& text);
    static void setHook(Hook hook) { cHook = std::move(hook); }

private:
    static inline Hook cHook;
};

}  // namespace utils
