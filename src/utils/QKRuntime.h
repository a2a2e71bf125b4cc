#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace aeris {
class DisplayObjectContainer;
class Stage;
}  // namespace aeris

namespace utils {

// What the utilities read of the running framework and the platform beneath it. Each
// hook that is not set falls back to the framework (its root container's stage, its OS
// id, its zoom factor) or to this platform's answer (no device model, no opt-in store shared
// with a family of applications). Tests and tools set the hooks they need; ClassState
// resets them.
class QKRuntime {
public:
    struct Hooks {
        std::function<std::shared_ptr<aeris::Stage>()> stage;
        std::function<std::string()> os;
        std::function<double()> zoomFactor;
        // The analytics client's answer whether the app family's shared store is used.
        std::function<bool()> shouldUseUnified;
        // The workspace's display sprite and its top layer (drag images); the stage until
        // the workspace offers them.
        std::function<std::shared_ptr<aeris::DisplayObjectContainer>()> workspaceSprite;
        std::function<std::shared_ptr<aeris::DisplayObjectContainer>()> topLayer;
    };

    static std::shared_ptr<aeris::Stage> stage();
    static std::string os();
    static double zoomFactor();
    static bool shouldUseUnified();
    static std::shared_ptr<aeris::DisplayObjectContainer> workspaceSprite();
    static std::shared_ptr<aeris::DisplayObjectContainer> topLayer();

    static Hooks& hooks() { return cHooks; }
    static void resetForTesting() { cHooks = {}; }

private:
    static inline Hooks cHooks;
};

}  // namespace utils
