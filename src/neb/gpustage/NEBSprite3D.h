#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/display/ColorTransform.h"
#include "aeris/display/Rectangle.h"
#include "neb/gpustage/NEBDisplayObject3D.h"

namespace aeris {
class BitmapData;
}

namespace neb {

class NEBProgram3D;
class NEBStateMessage;

// A node that draws one quad of its base size, filled with a colour or covered with a
// texture through a texture-coordinate rectangle, faded by its global alpha with
// premultiplied blending ("one", "oneMinusSourceAlpha").
//
// At most one of texture and colour is set; with neither the sprite draws nothing (its
// children still do). A texture gives the sprite its size and one reference, given back
// when the sprite lets it go. After a context loss the sprite has no texture and no
// custom program until its owner gives new ones.
//
// Registers: vertex 0-3 the model-view-projection matrix (transposed), vertex 4 the
// texture rectangle (x, y, width, height), fragment 0 the premultiplied colour, fragment
// 1 the alpha multipliers. With the default texture program fragment 4 (the program's
// texture-coordinate shift) is written as zero, so constants other users of the shared
// context left there do not move the picture. Drawing needs the program in the registry
// (null-reference error otherwise).
class NEBSprite3D : public NEBDisplayObject3D {
public:
    explicit NEBSprite3D(const std::shared_ptr<NEBTexture>& texture = nullptr);

    const std::shared_ptr<NEBTexture>& get_texture() const { return iTexture; }
    // The rectangle itself, to change in place: the canvas draws the next frame.
    aeris::Rectangle& get_uvTransform() {
        markChanged();
        return iUVTransorm;
    }
    double get_uvTransformX() const { return iUVTransorm.x; }
    void set_uvTransformX(double v) {
        iUVTransorm.x = v;
        markChanged();
    }
    double get_uvTransformY() const { return iUVTransorm.y; }
    void set_uvTransformY(double v) {
        iUVTransorm.y = v;
        markChanged();
    }
    const std::shared_ptr<NEBProgram3D>& get_customProgram() const { return iCustomProgram; }
    void set_customProgram(const std::shared_ptr<NEBProgram3D>& p) {
        iCustomProgram = p;
        markChanged();
    }
    const std::optional<NEBColor>& color() const { return iColor; }
    const aeris::ColorTransform& colorTransform() const { return iColorTransform; }

    // A texture made from the bitmap (owned by the texture when autoRelease); null does
    // nothing.
    void setBitmapData(const std::shared_ptr<aeris::BitmapData>& bitmap, bool autoRelease = true);
    void release() override;
    // Null keeps the base size.
    void setTexture(const std::shared_ptr<NEBTexture>& texture);
    void setColorAsUint(uint32_t color);
    void setColor(const NEBColor& color);
    void releaseTexture();
    void updateColor() override;
    void doHandleContextLost() override;
    // Adds "uvTransformX" and "uvTransformY" (the texture rectangle's corner) to the node's.
    void setAnimatedProperty(const std::string& name, double value) override;
    std::shared_ptr<NEBProgram3D> getProgram() const;
    void doRender(NEBRenderHelper3D& helper) override;

    std::string className() const override { return "NEBSprite3D"; }

protected:
    // For the plain texture draw, from the matrix of this frame: where nearest filtering
    // gives the same pixels, the matrix to draw with (see the source); where blending can be
    // left out for the same pixels.
    std::optional<aeris::Matrix3D> pixelExactMatrix(int targetWidth, int targetHeight) const;
    bool samplesOpaqueContent() const;

    std::shared_ptr<NEBTexture> iTexture;
    std::optional<NEBColor> iColor;
    aeris::ColorTransform iColorTransform;
    aeris::Rectangle iUVTransorm{0, 0, 1, 1};
    std::shared_ptr<NEBProgram3D> iCustomProgram;
    bool iReleased = false;

    static inline std::vector<double> cProgramParameter = std::vector<double>(4, 0.0);
};

// A sprite that brings itself in over `duration` ms of the runtime clock: fading in
// ("alpha"), turning about its horizontal centre line from edge-on ("flip") or swinging
// down about its top edge ("fallIn"). The end sends msg once with STATE_DID_CHANGE; a
// duration of 0 completes at the first update. "none" and unknown modes run until
// stopTransition.
class NEBTransitionSprite3D : public NEBSprite3D {
public:
    static constexpr const char* TRANSITION_MODE_NONE = "none";
    static constexpr const char* TRANSITION_MODE_ALPHA = "alpha";
    static constexpr const char* TRANSITION_MODE_FLIP = "flip";
    static constexpr const char* TRANSITION_MODE_FALL_IN = "fallIn";
    static constexpr const char* STATE_WILL_CHANGE = "NEBTransitionSprite3D_willChange";
    static constexpr const char* STATE_DID_CHANGE = "NEBTransitionSprite3D_didChange";

    explicit NEBTransitionSprite3D(const std::shared_ptr<NEBTexture>& texture = nullptr);

    const std::string& get_transitionMode() const { return iTransitionMode; }
    void set_transitionMode(const std::string& m) { iTransitionMode = m; }
    int get_duration() const { return iDuration; }
    void set_duration(int d) { iDuration = d; }
    const std::shared_ptr<NEBStateMessage>& get_msg() const { return iMsg; }
    void set_msg(const std::shared_ptr<NEBStateMessage>& m) { iMsg = m; }
    bool running() const { return iRunning; }

    void doUpdate(double elapsed) override;
    void startTransition();
    // Resumes without restarting the clock.
    void continueTransition();
    void stopTransition();
    static double linearTween(int t, int d, double b, double c);
    static double exponentionalOutTween(int t, int d, double b, double c);

    std::string className() const override { return "NEBTransitionSprite3D"; }

private:
    std::string iTransitionMode = TRANSITION_MODE_NONE;
    bool iRunning = false;
    int iStartTime = 0;
    int iDuration = 200;
    std::shared_ptr<NEBStateMessage> iMsg;
};

}  // namespace neb
