#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "aeris/display/Rectangle.h"
#include "editor/processor/QKBrushEffectProcessor.h"

namespace editor::processor {

// The colour drops effect ("qkdropsprocessor"): drops from the 2 x 2 artwork "dropMap" on
// a jittered grid over the whole image, each sized, turned and chosen at random (six
// numbers a cell, drawn or not) and tinted with the colour under its corner; none over
// transparent pixels, nothing under them.
class QKDropsProcessor : public QKBrushEffectProcessor {
public:
    static constexpr int DROP_SIZE = 128;
    static constexpr std::uint32_t SEED = 1741751555;

    QKDropsProcessor() = default;

    std::string getUndoTitle() override;

    virtual void createDrops();
    virtual void renderDropsGPU(const aeris::BitmapData& source, extension::QKGLCommandSequence& sequence,
                                double density, const aeris::Point& offset, const std::optional<aeris::Rectangle>& rect,
                                double scale = 1.0);
    void renderInto(const aeris::BitmapData& source, extension::QKGLCommandSequence& sequence,
                    const aeris::Point& offset, const std::optional<aeris::Rectangle>& rect, double scale) override {
        renderDropsGPU(source, sequence, iIntensity, offset, rect, scale);
    }
    // The grid stride in 4-pixel cells for an image of `columns` x `rows` cells.
    int stride(int columns, int rows) const;

    double get_intensity() const { return iIntensity; }
    double get_dropScale() const { return iDropScale; }
    void set_settings(double density, double dropScale) {
        iIntensity = density;
        iDropScale = dropScale;
    }
    // The drop maps, drawn when first asked for and kept for the processor's life.
    const std::vector<std::shared_ptr<aeris::BitmapData>>& get_dropMaps() const;
    const std::vector<aeris::Rectangle>& get_dropRects() const;

    std::string className() const override { return "QKDropsProcessor"; }

protected:
    const Variant& variant() const override;
    std::shared_ptr<aeris::BitmapData> atlas() const override;
    // The working rectangle's top-left as it is: the drops subtract it after scaling.
    aeris::Point previewOffset(const app::QKModel& model) const override;
    void createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    bool takeSetting(const std::string& selector, double value) override;

private:
    double iIntensity = 0.95;
    double iDropScale = 1.0;
    std::vector<std::shared_ptr<aeris::BitmapData>> iDropMaps;
    std::vector<aeris::Rectangle> iDropRects;
};

}  // namespace editor::processor
