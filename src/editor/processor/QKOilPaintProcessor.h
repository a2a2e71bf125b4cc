#pragma once

#include <memory>
#include <vector>

#include "editor/processor/QKBrushEffectProcessor.h"

namespace editor::processor {

// The acrylic paint effect ("qkoilpaintprocessor"): brush strokes from the 2 x 4 atlas
// "brushMap" on a jittered grid, in two passes (strokes whose colour is near the blurred
// layer's, then those where it differs, on top), each tinted with the layer pixel under
// it, turned and stretched by the direction map, over the blurred half-size layer.
class QKOilPaintProcessor : public QKBrushEffectProcessor {
public:
    static constexpr int BRUSH_SIZE = 128;
    static constexpr int BRUSH_HALF_SIZE = 64;
    static constexpr std::uint32_t SEED = 4391965;

    QKOilPaintProcessor() = default;

    // The blur and direction maps of the current layer, for this session.
    void setupMaps(app::QKModel& model) override;
    std::string getUndoTitle() override;

    virtual void createBrushMaps();
    // False when the direction filter cannot be made (the maps are there, unturned).
    virtual bool calcDirectionMap(app::QKModel& model);
    virtual void renderGPUBrushes(const aeris::BitmapData& source, extension::QKGLCommandSequence& sequence,
                                  double intensity, const aeris::Point& offset,
                                  const std::optional<aeris::Rectangle>& rect, double scale = 1.0);
    void renderInto(const aeris::BitmapData& source, extension::QKGLCommandSequence& sequence,
                    const aeris::Point& offset, const std::optional<aeris::Rectangle>& rect, double scale) override {
        renderGPUBrushes(source, sequence, iIntensity, offset, rect, scale);
    }

    double get_intensity() const { return iIntensity; }
    double get_brushScale() const { return iBrushScale; }
    double get_strokeScale() const { return iStrokeScale; }
    void set_settings(double intensity, double brushScale, double strokeScale) {
        iIntensity = intensity;
        iBrushScale = brushScale;
        iStrokeScale = strokeScale;
    }
    // The brush atlas's pieces and the atlas itself, drawn when first asked for.
    const std::vector<std::shared_ptr<aeris::BitmapData>>& get_brushMaps() const;
    const std::shared_ptr<aeris::BitmapData>& get_blurMap() const { return iBlurMap; }
    const std::shared_ptr<aeris::BitmapData>& get_hintMap() const { return iHintMap; }
    // Maps made elsewhere (tests, hosts that measured the layer themselves).
    void set_maps(const std::shared_ptr<aeris::BitmapData>& blur, const std::shared_ptr<aeris::BitmapData>& hint) {
        iBlurMap = blur;
        iHintMap = hint;
    }

    std::string className() const override { return "QKOilPaintProcessor"; }

protected:
    const Variant& variant() const override;
    std::shared_ptr<aeris::BitmapData> atlas() const override;
    std::shared_ptr<aeris::BitmapData> background() const override { return iBlurMap; }
    void createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    bool takeSetting(const std::string& selector, double value) override;
    void freeSessionMaps() override;

private:
    double iIntensity = 0.2;
    double iBrushScale = 0.5;
    double iStrokeScale = 1.0;
    std::vector<std::shared_ptr<aeris::BitmapData>> iBrushMaps;
    std::shared_ptr<aeris::BitmapData> iBlurMap;
    std::shared_ptr<aeris::BitmapData> iHintMap;
};

}  // namespace editor::processor
