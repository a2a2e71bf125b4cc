#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/EventDispatcher.h"
#include "aeris/display/Stage.h"

namespace aeris {

class Context3D;
namespace gpu {
struct ScreenFrame;
}

// A GPU layer of a stage: the picture its Context3D presents, painted at (x, y) over the
// stage colour and under the display list when visible.
//
// requestContext3D answers a loop turn later with CONTEXT3D_CREATE (context3D() is then
// set) or with an ErrorEvent when no GL ES context can be had. loseContext() drops the
// context as a device does: the old context reads "Disposed" and refuses use, and a
// loop turn later a new context arrives with CONTEXT3D_CREATE again. The same happens when
// L is pressed with Ctrl, Alt and Shift held (a key for trying the loss by hand).
class GpuStage : public EventDispatcher, public StageUnderlay {
public:
    static constexpr const char* CONTEXT3D_CREATE = "context3DCreate";
    static constexpr uint32_t LOSE_CONTEXT_KEY = 76;  // L

    ~GpuStage() override;
    std::string className() const override { return "GpuStage"; }

    double x() const { return x_; }
    void setX(double x);
    double y() const { return y_; }
    void setY(double y);
    bool visible() const { return visible_; }
    void setVisible(bool visible);

    const std::shared_ptr<Context3D>& context3D() const { return context_; }
    void requestContext3D(const std::string& renderMode = "auto", const std::string& profile = "baseline");
    void loseContext();

    void paintUnder(cairo_t* cr) const override;
    // In a window on X11 the GPU thread puts the stage into the window itself: through a
    // window surface of the window's X server (the context is made there when the window
    // is known first; the picture stays on the GPU), or on a software renderer from
    // shared memory the picture is read into straight. Never through the stage surface.
    bool canShowOnScreen(const NativeScreen& screen) const override;
    bool showOnScreen(const NativeScreen& screen, cairo_surface_t* layer,
                      const std::vector<Rectangle>& changed) override;
    void finishOnScreen() override;
    void leaveScreen() override;
    // Called by the context: a picture of this size was presented. Its pixels are read
    // back only when the stage paints (or fetchPicture asks).
    void presented(int width, int height);
    // Reads the presented picture back now if it has not been.
    void fetchPicture() const;
    // Called by the context's dispose: a new context follows a loop turn later.
    void contextGone(bool recreate);

    explicit GpuStage(std::weak_ptr<Stage> stage);

private:
    void createLater();
    std::shared_ptr<Context3D> createContext();
    void changed();
    std::shared_ptr<gpu::ScreenFrame> takeFrame();

    std::weak_ptr<Stage> stage_;
    std::shared_ptr<Context3D> context_;
    double x_ = 0;
    double y_ = 0;
    bool visible_ = true;
    bool pending_ = false;
    mutable std::vector<uint32_t> picture_;
    mutable bool picturePending_ = false;
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
    // The window the context draws into, and whether the rows of the display list's
    // picture it holds are stale (all count as changed).
    NativeScreen screen_;
    bool screenFailed_ = false;
    bool layerStale_ = true;
    int layerWidth_ = 0;
    std::vector<uint8_t> rowHasContent_;
    // Frames the GPU thread is done with, for the next ones to fill.
    struct SpareFrames;
    std::shared_ptr<SpareFrames> spareFrames_;
};

// The stage's GPU layers (one), made on first use.
std::vector<std::shared_ptr<GpuStage>> gpuStages(const std::shared_ptr<Stage>& stage);

}  // namespace aeris
