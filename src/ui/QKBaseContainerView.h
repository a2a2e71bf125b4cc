#pragma once

#include <memory>
#include <optional>
#include <string>

#include "aeris/display/DisplayObject.h"
#include "aeris/display/Matrix3D.h"
#include "aeris/display/Point.h"
#include "neb/core/NEBObject.h"

namespace aeris {
class Context3D;
class IndexBuffer3D;
class Program3D;
class Stage;
class Texture;
class VertexBuffer3D;
}  // namespace aeris

namespace ui {

// The render target of a running wipe: every refresh message of the context holder
// draws one wipe frame.
class QKBaseContainerViewTransitionDelegate : public neb::NEBObject {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override;
    std::string className() const override { return "QKBaseContainerViewTransitionDelegate"; }
};

// The full-screen wipe of the container views: two pictures of the whole screen as
// textures, slid sideways against each other by slidePos.x (in stage widths) while the
// workspace is hidden so that the GpuStage shows. One wipe at a time, static state.
//
// Set-up only records the pictures and registers the render target with QKContext3D;
// the first frame makes the GPU objects (textures at power-of-two sizes, half
// resolution on stages wider than 1024) and hides the workspace. Stopping shows the
// workspace and frees everything, the caller's source texture included.
//
// Sound where the loose ends were: a set-up stops a running wipe first; stopping with
// no wipe or before the first frame only undoes what exists; an unknown mode draws the
// cleared frame only; after a context loss the next frame rebuilds the GPU objects on
// the new context (a caller's texture that went with the old one draws transparent).
// The slide position accessors need a wipe (null-reference error otherwise).
class QKBaseContainerView {
public:
    static constexpr int SOURCETYPE_DISPLAYOBJECT = 0;
    static constexpr int SOURCETYPE_TEXTURE = 1;
    static constexpr const char* NO_CONTEXT_TEXT = "oh no, context is null!";
    static constexpr double WIDE_SCREEN = 1024;

    struct TransitionInfo {
        aeris::DisplayObjectPtr dst;
        aeris::DisplayObjectPtr src;
        int srcType = SOURCETYPE_DISPLAYOBJECT;
        int dstType = SOURCETYPE_DISPLAYOBJECT;
        std::shared_ptr<aeris::Texture> tex1;
        std::shared_ptr<aeris::Texture> tex2;
        std::string mode;
        std::shared_ptr<aeris::Stage> stage;
        std::shared_ptr<aeris::Context3D> context3D;
        double width = 0;
        double height = 0;
        aeris::Point slidePos;
        std::shared_ptr<QKBaseContainerViewTransitionDelegate> transitionDelegate;
        std::shared_ptr<aeris::VertexBuffer3D> buffer;
        std::shared_ptr<aeris::IndexBuffer3D> idxBuffer;
        std::shared_ptr<aeris::Program3D> shaderProgram;
        int bitmapWidth = 0;
        int bitmapHeight = 0;
        double factor = 1;
        int framesDrawn = 0;
        bool workspaceHidden = false;
    };

    static void setupFSTransitionView(const aeris::DisplayObjectPtr& source, const aeris::DisplayObjectPtr& destination,
                                      const std::string& mode = "wipeleftboth");
    static void setupFSTransitionViewWithTexture(const std::shared_ptr<aeris::Texture>& source,
                                                 const aeris::DisplayObjectPtr& destination,
                                                 const std::string& mode = "wipeleftboth");
    static aeris::Point& get_slidePos();
    static void set_slidePos(const aeris::Point& position);
    static void updateTransition();
    static void initializeTransitionView();
    static aeris::Matrix3D makeOrthoProjection(double width, double height);
    static void stopFSTransition();

    // The running wipe's record, null without one.
    static const TransitionInfo* transitionInfo() { return cTransitionInfo.get(); }
    static void resetForTesting();

private:
    static void setup(std::unique_ptr<TransitionInfo> info, const aeris::DisplayObjectPtr& destination,
                      const std::string& mode);
    static void releaseGpuObjects(TransitionInfo& info);
    static std::shared_ptr<aeris::Texture> snapshot(TransitionInfo& info, const aeris::DisplayObjectPtr& picture);

    static inline std::unique_ptr<TransitionInfo> cTransitionInfo;
};

}  // namespace ui
