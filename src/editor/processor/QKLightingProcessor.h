#pragma once

#include <memory>

#include "aeris/display/Point.h"
#include "editor/processor/QKShaderProcessor.h"

namespace aeris {
class DisplayObject;
}

namespace editor::processor {

// The lighting ("qklightingprocessor"): a shader effect lit by one light, directional,
// point or spot, optionally over a height map taken from any layer. The light is edited
// with three handles over the canvas (bulb, spot target, height) and two popups (kind,
// height layer). Positions are fractions of the document's size; the shader gets
// "lightType", "lightLocation" (x, y, height × 2 × width, in the run's pixels) and
// "targetLocation", and the height map in texture unit 1. Applied through tiles only.
class QKLightingProcessor : public QKShaderProcessor {
public:
    static constexpr int LIGHT_TYPE_DIRECTION = 0;
    static constexpr int LIGHT_TYPE_POINT = 1;
    static constexpr int LIGHT_TYPE_SPOT = 2;
    static constexpr int TRACK_NONE = 0;
    static constexpr int TRACK_LOCATION = 1;
    static constexpr int TRACK_TARGET = 2;
    static constexpr int TRACK_SIZE = 3;

    QKLightingProcessor();
    ~QKLightingProcessor() override;

    // Base, then the three handles, scaled by z / floor(z) for the interface zoom z (1
    // below a zoom of 1).
    void postCreate() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    // Its height texture has the tile bitmap's size.
    bool get_needsTileBitmap() const override { return true; }
    bool startTilingProcess(QKTilingInfo& info) override;
    bool processTile(QKTilingInfo& info) override;
    // Nothing: the effect is applied in tiles only.
    bool process(app::QKModel& model, const std::shared_ptr<aeris::BitmapData>& source,
                 const std::shared_ptr<aeris::BitmapData>& destination,
                 const std::optional<aeris::Rectangle>& rect = std::nullopt,
                 const std::vector<aeris::Value>& args = {}) override;
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& message) override;
    void currentPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                              const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& message) override;
    void endPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                          const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& message) override;
    void panZoomChanged() override { updateSelection(); }
    void setParamsToShader(extension::QKGLCommandSequence& sequence, const std::string& phase) override;
    void createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    // The handles, a flat height map (opaque white) of the current layer's size and no
    // height layer, then the base.
    void setParamsToUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void endFilterSession() override;

    void initSelection();
    void updateSelection();
    void clearSelection();

    // The handles' scale for an interface zoom.
    static double handleScale(double zoom);
    // The three uniforms for a document of width × height at scale s.
    std::vector<double> lightLocationUniform(double width, double height, double scale) const;
    std::vector<double> targetLocationUniform(double width, double height, double scale) const;

    aeris::Point get_lightLocation() const { return iLightLocation; }
    aeris::Point get_spotTarget() const { return iSpotTarget; }
    int get_lightType() const { return iLightType; }
    double get_lightHeight() const { return iLightHeight; }
    int get_layerIdx() const { return iLayerIdx; }
    int get_trackMode() const { return iTrackMode; }
    const std::shared_ptr<aeris::BitmapData>& get_heightBitmap() const { return iHeightBitmap; }
    const std::shared_ptr<aeris::DisplayObject>& lightClip() const { return iLightSpotClip; }
    const std::shared_ptr<aeris::DisplayObject>& targetClip() const { return iTargetSpotClip; }
    const std::shared_ptr<aeris::DisplayObject>& heightClip() const { return iHeightSpotClip; }

    std::string className() const override { return "QKLightingProcessor"; }

private:
    void setCaching(bool on);
    void uploadHeightMap();

    aeris::Point iLightLocation{0.5, 0.5};
    aeris::Point iSpotTarget{0.1, 0.1};
    int iLightType = LIGHT_TYPE_POINT;
    double iLightHeight = 0.25;
    int iLayerIdx = -1;
    int iTrackMode = TRACK_NONE;
    std::shared_ptr<aeris::DisplayObject> iLightSpotClip;
    std::shared_ptr<aeris::DisplayObject> iTargetSpotClip;
    std::shared_ptr<aeris::DisplayObject> iHeightSpotClip;
    std::shared_ptr<aeris::BitmapData> iHeightBitmap;
};

}  // namespace editor::processor
