#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "editor/processor/QKBrushEffectProcessor.h"

namespace editor::processor {

// The shred effect ("qkcollageprocessor", torn paper): scraps from the four-piece strip
// "tornPaperMap" on a square grid in a checkerboard's two passes, turned along the
// direction map, sized at random and tinted with the layer's colour through a contrast
// curve that Posterize sharpens down to a threshold. Nothing lies under the scraps.
class QKCollageProcessor : public QKBrushEffectProcessor {
public:
    static constexpr int TEX_SIZE = 256;
    static constexpr std::uint32_t SEED = 4391965;

    QKCollageProcessor() { buildColorLUT(); }

    // Base, then the colour table (the paper pieces are drawn at their first use).
    void postCreate() override;
    void setupMaps(app::QKModel& model) override;
    std::string getUndoTitle() override;

    // The smoothstep ramp from a = Posterize x 127 to 255 - a.
    virtual void buildColorLUT();
    // The colour's red, green and blue through the table; its alpha kept.
    std::uint32_t quantizeColor(std::uint32_t color) const;
    virtual void createBrushMaps();
    virtual bool calcDirectionMap(app::QKModel& model);
    virtual void renderGPUBrushes(const aeris::BitmapData& source, extension::QKGLCommandSequence& sequence,
                                  double intensity, const aeris::Point& offset,
                                  const std::optional<aeris::Rectangle>& rect, double scale = 1.0);
    void renderInto(const aeris::BitmapData& source, extension::QKGLCommandSequence& sequence,
                    const aeris::Point& offset, const std::optional<aeris::Rectangle>& rect, double scale) override {
        renderGPUBrushes(source, sequence, iIntensity, offset, rect, scale);
    }

    double get_brushScale() const { return iBrushScale; }
    double get_colorQuant() const { return iColorQuant; }
    void set_settings(double brushScale, double colorQuant) {
        iBrushScale = brushScale;
        iColorQuant = colorQuant;
        buildColorLUT();
    }
    const std::vector<int>& get_colorLUT() const { return iColorLUT; }
    // The torn paper maps, drawn when first asked for.
    const std::vector<std::shared_ptr<aeris::BitmapData>>& get_paperMaps() const;
    const std::shared_ptr<aeris::BitmapData>& get_hintMap() const { return iHintMap; }
    void set_hintMap(const std::shared_ptr<aeris::BitmapData>& hint) { iHintMap = hint; }

    std::string className() const override { return "QKCollageProcessor"; }

protected:
    const Variant& variant() const override;
    std::shared_ptr<aeris::BitmapData> atlas() const override;
    void createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    bool takeSetting(const std::string& selector, double value) override;
    void freeSessionMaps() override;

private:
    double iIntensity = 0.2;
    double iBrushScale = 0.5;
    double iColorQuant = 0;
    std::vector<int> iColorLUT;
    std::vector<std::shared_ptr<aeris::BitmapData>> iPaperMaps;
    std::shared_ptr<aeris::BitmapData> iHintMap;
};

}  // namespace editor::processor
