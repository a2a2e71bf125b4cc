#pragma once

#include <memory>
#include <vector>

namespace aeris {

class Stage;

// Native content that floats over a stage in its window (a web view): it lives in the
// window system's window, so the window tells it before it goes.
class StageOverlay {
public:
    virtual ~StageOverlay() = default;
    // The stage's window is about to go: take the content out of it.
    virtual void leaveScreen() = 0;
    // Whether the content's own window lies over the stage point (stage pixels): the
    // stage's window hears nothing of the pointer there.
    virtual bool covers(double x, double y) const = 0;

    // The overlays over a stage, held weakly. Main thread.
    static void add(const Stage* stage, const std::shared_ptr<StageOverlay>& overlay);
    static void remove(const Stage* stage, const StageOverlay* overlay);
    static std::vector<std::shared_ptr<StageOverlay>> over(const Stage* stage);
};

}  // namespace aeris
