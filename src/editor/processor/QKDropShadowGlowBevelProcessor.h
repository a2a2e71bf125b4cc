#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/processor/QKPanelImageProcessor.h"

namespace aeris {
class BitmapFilter;
}

namespace editor::processor {

// Gaussian blur, drop shadow, glow and bevel ("qkdropshadowglowbevelprocessor"): one of
// the runtime's bitmap filters over the current layer, chosen by the XML attribute "type"
// ("blur", "dropshadow", "glow", "bevel"), its parameters from the control bar.
//
// A document in big mode previews on the shrunk layer with distance and blur scaled by
// the big-preview scale; Apply then filters the full-resolution pixels through `process`.
// Otherwise the last preview is the result.
class QKDropShadowGlowBevelProcessor : public QKPanelImageProcessor {
public:
    static constexpr const char* MODULE_ID = "controlBarFilterModule";
    static constexpr const char* REF_ID = "dropShadowGlowBevelModule";

    QKDropShadowGlowBevelProcessor();

    void readXML() override;
    void startUI(const std::shared_ptr<app::QKModel>& model,
                 const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    virtual void previewFilter(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    bool process(app::QKModel& model, const std::shared_ptr<aeris::BitmapData>& source,
                 const std::shared_ptr<aeris::BitmapData>& destination,
                 const std::optional<aeris::Rectangle>& rect = std::nullopt,
                 const std::vector<aeris::Value>& args = {}) override;
    virtual void createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void endFilterSession();
    virtual void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    std::string getUndoTitle() override;
    bool hasNeutralSettings() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;

    // The filter of the settings with distance and blur scaled by `scale`; null for an
    // unknown type.
    std::shared_ptr<aeris::BitmapFilter> makeFilter(double scale) const;

    const std::string& get_type() const { return iType; }
    double get_intensity() const { return iIntensity; }
    double get_angle() const { return iAngle; }
    double get_blurAmount() const { return iBlurAmount; }
    double get_distance() const { return iDistance; }
    std::uint32_t get_color1() const { return iColor1; }

    std::string className() const override { return "QKDropShadowGlowBevelProcessor"; }

protected:
    // The element's type, then the defaults of that type.
    void construct(const aeris::XML& xml) override;

private:
    std::string iType = "dropshadow";
    double iIntensity = 1.0;
    double iAngle = 90;
    double iBlurAmount = 8;
    double iDistance = 4;
    std::uint32_t iColor1 = 0;
};

}  // namespace editor::processor
