#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "aeris/display/Rectangle.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/gpustage/NEBDisplayObject3D.h"
#include "neb/gpustage/NEBRenderHelper3D.h"

namespace aeris {
class BitmapData;
class Context3D;
class Texture;
}

namespace aeris {
class Stage;
}

namespace neb {

class NEBContext3D;
class NEBSprite3D;

// The GPU drawing surface of one part of the screen: owns the root node and the render
// helper, adopts a context wrapper from its hosting view (initFromContext3D, again after
// a context loss followed by handleContextLost), places the stage's GpuStage layer and
// sizes the back buffer, and draws one frame per render call: clear, will-render message,
// node tree, did-render message, present.
//
// Canvas messages are NEBControlMessages (selector, the canvas as sender, data
// "context" = the wrapper) handed straight to the target, which is held weakly. The
// elapsed time given to the node tree is the real time in seconds since the previous
// frame (0 for the first). Construction registers the two default programs; the stage
// index picks the GpuStage layer.
//
// A frame is drawn only when something it shows may have changed since the canvas's last
// one; otherwise render leaves the picture shown (or the bitmap drawn into) as it is and
// neither walks the tree nor asks the context for work. What counts as a change: the
// tree's nodes (their writers mark the canvas), the camera, the background colour and the
// veil, the size, a context adopted or lost, an upload into the context's objects, a
// texture drawn into or let go, a shared program replaced; on screen also any present or
// new back buffer of the context since ours (another canvas showed, or the picture went)
// and the GpuStage layer moved; into a bitmap another bitmap, or one changed since. A
// canvas with a target (which hears of every frame) and the device that clears after
// presenting draw every frame.
class NEBCanvas3D : public NEBMessageHandler {
public:
    static constexpr const char* SELECTOR_WILL_RENDER = "NEBCanvasSelectorWillRender";
    static constexpr const char* SELECTOR_DID_RENDER = "NEBCanvasSelectorDidRender";
    static constexpr const char* SELECTOR_CONTEXT_SETUP = "NEBCanvasSelectorContextSetup";

    explicit NEBCanvas3D(std::shared_ptr<aeris::Stage> stage, std::optional<aeris::Rectangle> bounds = std::nullopt,
                         std::string renderMode = "auto", int stageIndex = 0);
    ~NEBCanvas3D() override;

    const NEBDisplayObject3DPtr& get_displayObject() const { return iRootDisplayObject; }
    NEBObjectPtr get_target() const { return iTarget.lock(); }
    void set_target(const NEBObjectPtr& target) {
        iTarget = target;
        markChanged();
    }
    const NEBColor& get_backgroundColor() const { return iBackgroundColor; }
    void set_backgroundColor(const NEBColor& c) {
        iBackgroundColor = c;
        markChanged();
    }
    // The background colour laid over the tree at this opacity (0, none, to 1), on screen
    // only: the display list dims a view by its alpha and its ancestors', and the GPU layer
    // beneath it would show undimmed (a window under a modal dialog).
    double get_veil() const { return iVeil; }
    void set_veil(double opacity);
    NEBRenderHelper3D& get_renderHelper() { return iRenderHelper; }
    const std::shared_ptr<NEBContext3D>& get_context() const { return iContext; }
    // The next frame is drawn.
    void markChanged() { iChanged = true; }
    // Every canvas draws its next frame: a change any of them may show (a texture drawn
    // into or let go, a shared program replaced).
    static void markEveryCanvasChanged() { ++cSharedChanges; }

    // Releases the node tree and forgets the context.
    void dispose();
    void initFromContext3D(const std::shared_ptr<NEBContext3D>& context);
    // New default programs and shared quad, the helper's context, and the tree's drop of
    // what belonged to the lost context.
    void handleContextLost();
    // GpuStage layer to (x, y), back buffer to the truncated size, camera to the rect.
    // Does nothing without a context or on a lost one, and swallows errors of its steps.
    // Each frame sizes them again when another canvas of the context changed them.
    void resizeCanvas(const aeris::Rectangle& rect);
    void clearContext();
    void render(const std::shared_ptr<NEBContext3D>& context);
    // One frame drawn into `into` (from its top-left corner) instead of onto the screen:
    // into the corner of a render texture of the canvas's own (the bitmap's sides rounded
    // up to powers of two, kept while the size is), as a back buffer the bitmap's size
    // would show it, and read back. The back buffer, the picture presented from it and the
    // GpuStage layer stay as the canvas that shows them left them. Errors of the steps are
    // swallowed.
    void renderToBitmapData(const std::shared_ptr<NEBContext3D>& context,
                            const std::shared_ptr<aeris::BitmapData>& into);

    std::string className() const override { return "NEBCanvas3D"; }

private:
    void initDefaultPrograms();
    void onResizeCanvas();
    bool holdsItsBackBuffer() const;
    void sendMessage(const char* selector);
    void renderVeil();
    // What the last frame drew from and where it went; a frame like it may be left out.
    struct FrameRecord {
        std::weak_ptr<aeris::Context3D> platform;
        std::weak_ptr<NEBContext3D> wrapper;  // the one the tree drew with
        bool onScreen = false;
        uint64_t pictureChanges = 0, uploads = 0, sharedChanges = 0, camera = 0;
        std::weak_ptr<aeris::BitmapData> into;
        uint64_t intoVersion = 0;
    };
    // Whether a frame (onto the screen, or into `into`) may differ from the last one.
    bool needsFrame(const std::shared_ptr<aeris::BitmapData>& into) const;
    void recordFrame(const std::shared_ptr<aeris::BitmapData>& into);
    // The elapsed time and the helper's context of a frame, drawn or not.
    void stepClock(const std::shared_ptr<NEBContext3D>& context);
    // The texture frames into a bitmap of that size are drawn into, made again for another
    // size or context.
    const std::shared_ptr<aeris::Texture>& pictureTarget(aeris::Context3D& platform, int width, int height);

    std::shared_ptr<NEBContext3D> iContext;
    std::shared_ptr<aeris::Stage> iStage;
    int iStageID;
    std::string iRenderMode;
    std::optional<aeris::Rectangle> iBounds;
    // What the last resize asked for: the back buffer and the layer are the context's, and
    // another canvas on it may have changed them since.
    std::optional<aeris::Rectangle> iCanvasRect;
    NEBColor iBackgroundColor{1, 1, 1, 1};
    NEBRenderHelper3D iRenderHelper;
    bool iHasErrorChecking = true;
    unsigned iAntialiasing = 2;
    bool iIsInitialized = false;
    std::optional<double> iLastRenderTime;  // ms of the runtime clock
    NEBDisplayObject3DPtr iRootDisplayObject;
    std::weak_ptr<NEBObject> iTarget;
    bool iChanged = true;
    std::optional<FrameRecord> iLastFrame;
    std::shared_ptr<aeris::Texture> iPictureTarget;
    double iVeil = 0;
    std::shared_ptr<NEBSprite3D> iVeilSprite;

    static inline uint64_t cSharedChanges = 0;
};

}  // namespace neb
