#pragma once

#include <memory>
#include <string>

#include "neb/view/NEBView.h"

namespace editor::brush {

class QKBrushOwner;

// The brush preview of the brush panels ("qkbrushview", the panels' "brushView"): the
// owner's brush at its painting size over the view's centre, a light ring (radius 0.7 x
// size) around a dark disc (0.66 x size) with the tip inside: a radial gradient from the
// flow to nothing from the hardness on for a soft tip, a disc at the flow for a hard one
// (a square from the centre for a tip of 4 pixels or less). Sizes are divided by
// `antiZoom`. Every kind of refresh, "brushonly" too, draws the whole preview.
class QKBrushView : public neb::NEBView {
public:
    static constexpr const char* REFRESH_BRUSHONLY = "brushonly";

    QKBrushView();
    ~QKBrushView() override;

    std::shared_ptr<neb::NEBObject> get_panelModule() const { return iPanelModule.lock(); }
    void set_panelModule(const std::shared_ptr<neb::NEBObject>& module) { iPanelModule = module; }
    std::shared_ptr<QKBrushOwner> get_owner() const { return iOwner.lock(); }
    void set_owner(const std::shared_ptr<QKBrushOwner>& owner) { iOwner = owner; }
    // Kept for the size panel; the drawing follows the brush's own softness.
    bool get_hasSoftness() const { return iHasSoftness; }
    void set_hasSoftness(bool on) { iHasSoftness = on; }
    // The framework's zoom over its whole part (2.4 gives 1.2); 1 below a zoom of 1.
    static double get_antiZoom();
    // Refreshes of a kind other than "brushonly", and previews drawn, so far (tests).
    int get_frameDraws() const { return iFrameDraws; }
    int get_tipDraws() const { return iTipDraws; }

    void postCreate() override;
    void startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                              const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                          const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void updateBrush();
    std::string className() const override { return "QKBrushView"; }

private:
    std::weak_ptr<neb::NEBObject> iPanelModule;
    std::weak_ptr<QKBrushOwner> iOwner;
    bool iHasSoftness = true;
    int iFrameDraws = 0;
    int iTipDraws = 0;
};

}  // namespace editor::brush
