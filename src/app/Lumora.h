#pragma once

#include <functional>
#include <memory>
#include <string>

#include "aeris/display/Sprite.h"

namespace aeris {
class Stage;
}

namespace app {

// The main class: the root sprite of the stage. Starting it prepares the stage (interface
// scaling, quality, splash), registers the application's handlers and class ids, makes
// the device facade and, guarded, the GPU compositor, and hands over to the platform
// driver with the resources of "resource/". The rest of start-up follows from the
// framework: configuration, resources, theme, the application object and its hooks.
class Lumora : public aeris::Sprite {
public:
    using Compositor = std::function<void()>;
    using Trace = std::function<void(const std::string& step)>;

    // Adds a new main sprite to the stage and runs the start-up sequence on it. Errors of
    // any step but the compositor's end start-up (they propagate).
    static std::shared_ptr<Lumora> start(const std::shared_ptr<aeris::Stage>& stage,
                                         const std::string& resourceURL = "resource/");

    // Makes the GPU compositor (none is built into this program yet: by default nothing).
    // An error it raises is logged and start-up goes on without a compositor.
    static void set_compositorFactory(Compositor factory);
    // Tests: hears each start-up step's name in order.
    static void set_trace(Trace trace);
    static void resetForTesting();
};

}  // namespace app
