#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/processor/QKPanelImageProcessor.h"

namespace editor::processor {

// The edges ("qkedgeprocessor"): the layer as a line drawing, the edge colour where the
// picture changes sharply and the back colour where it is flat. The edge strengths are
// measured once per session from the full-resolution layer; a setting change only
// re-maps them (two palette maps and a glow), and the preview is the result.
class QKEdgeProcessor : public QKPanelImageProcessor {
public:
    static constexpr const char* MODULE_ID = "controlBarFilterModule";
    static constexpr const char* REF_ID = "edgesModule";

    QKEdgeProcessor();

    void startUI(const std::shared_ptr<app::QKModel>& model,
                 const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    virtual void previewFilter(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void calcThreshold();
    virtual void buildColorLUT();
    // The coloured edges of the edge map from `offset` on into the target.
    virtual void renderEdges(const std::shared_ptr<aeris::BitmapData>& target, const aeris::Point& offset);
    // The preview is the result: nothing to do here.
    bool process(app::QKModel& model, const std::shared_ptr<aeris::BitmapData>& source,
                 const std::shared_ptr<aeris::BitmapData>& destination,
                 const std::optional<aeris::Rectangle>& rect = std::nullopt,
                 const std::vector<aeris::Value>& args = {}) override;
    virtual void createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void endFilterSession();
    virtual void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    std::string getUndoTitle() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;

    double get_threshold() const { return iThreshold; }
    double get_edgeWidth() const { return iEdgeWidth; }
    std::uint32_t get_edgeColor() const { return iEdgeColor; }
    std::uint32_t get_backColor() const { return iBackColor; }
    const std::vector<std::uint32_t>& get_thresholdArray() const { return iThresholdArray; }
    const std::vector<std::uint32_t>& get_colorArray() const { return iColorArray; }
    const std::shared_ptr<aeris::BitmapData>& get_edgeMap() const { return iEdgeMap; }

    std::string className() const override { return "QKEdgeProcessor"; }

private:
    double iThreshold = 0.2;
    std::vector<std::uint32_t> iThresholdArray;
    std::vector<std::uint32_t> iColorArray;
    std::vector<std::uint32_t> iZeroArray = std::vector<std::uint32_t>(256, 0);
    double iEdgeWidth = 1.0;
    std::uint32_t iBackColor = 0xFFFFFFFF;
    std::uint32_t iEdgeColor = 0xFF000000;
    std::shared_ptr<aeris::BitmapData> iEdgeMap;
};

}  // namespace editor::processor
