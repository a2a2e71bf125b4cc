#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace aeris {
class Stage;
}

namespace utils {

// What the utilities read of the running framework and the platform beneath it. Each
// hook that is not set falls back to the framework (its root container's stage, its OS
// id, its zoom factor) or to this platform's answer (no device model, no shared opt-in
// store). Tests and tools set the hooks they need; ClassState resets them.
class QKRuntime {
public:
    struct Hooks {
        std::function<std::shared_ptr<aeris::Stage>()> stage;
        std::function<std::string()> os;
        std::function<double()> zoomFactor;
        // The extension's device-model system value; none when it has none.
        std::function<std::optional<std::string>()> deviceModel;
        // The analytics client's answer whether the app family's shared store is used.
        std::function<bool()> shouldUseUnified;
        // The Android extension's requested orientation; unset where there is none.
        std::function<void(int)> setRequestedOrientation;
    };

    static std::shared_ptr<aeris::Stage> stage();
    static std::string os();
    static double zoomFactor();
    static std::optional<std::string> deviceModel();
    static bool shouldUseUnified();

    static Hooks& hooks() { return cHooks; }
    static void resetForTesting() { cHooks = {}; }

private:
    static inline Hooks cHooks;
};

}  // namespace utils
