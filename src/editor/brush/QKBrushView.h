#pragma once

#include <memory>
#include <string>

#include "neb/view/NEBView.h"

namespace aeris {
class Shape;
class Bitmap;
}  // namespace aeris

namespace editor {

class QKBrushOwner;

// The brush preview of the brush panels: a framed well with the owner's brush tip in its
// middle (the tip's softness shown or, without `hasSoftness`, its hard disc). Class id
// "qkbrushview". refreshGraphics("brushonly") redraws the tip only.
class QKBrushView : public neb::NEBView {
public:
    static constexpr const char* REFRESH_BRUSHONLY = "brushonly";

    QKBrushView();
    ~QKBrushView() override;

    std::shared_ptr<QKBrushOwner> get_owner() const { return iOwner.lock(); }
    void set_owner(const std::shared_ptr<QKBrushOwner>& owner) { iOwner = owner; }
    bool get_hasSoftness() const { return iHasSoftness; }
    void set_hasSoftness(bool on) { iHasSoftness = on; }
    // Full redraws and tip redraws so far (tests).
    int get_frameDraws() const { return iFrameDraws; }
    int get_tipDraws() const { return iTipDraws; }

    void initGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    std::string className() const override { return "QKBrushView"; }

private:
    void drawFrame();
    void drawTip();

    std::weak_ptr<QKBrushOwner> iOwner;
    bool iHasSoftness = true;
    std::shared_ptr<aeris::Shape> iFrame;
    std::shared_ptr<aeris::Bitmap> iTip;
    int iFrameDraws = 0;
    int iTipDraws = 0;
};

}  // namespace editor
