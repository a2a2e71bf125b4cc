#pragma once

#include <limits>
#include <memory>

#include "editor/processor/QKSelectionPanelProcessor.h"

namespace aeris {
class Bitmap;
class BitmapData;
class Sprite;
}  // namespace aeris

namespace editor::processor {

// Softens the selection's edge: one slider sets the radius (1 to 50 image pixels), a red
// tint over everything outside the feathered selection previews it, Apply blurs the mask
// (three box passes of the radius) and makes it the selection as one "Feather Selection"
// step. It never touches layer pixels. Registered as "qkfeatherselectionprocessor"; the
// document starts it directly (not through the manager's preview set-up).
class QKFeatherSelectionProcessor : public QKSelectionPanelProcessor {
public:
    static constexpr const char* MODULE_ID = "controlBarFilterModule";
    static constexpr const char* REF_ID = "featherSelectionModule";
    static constexpr const char* VALUE_SELECTOR = "featherValue";
    static constexpr double MIN_RADIUS = 1;
    static constexpr double MAX_RADIUS = 50;

    QKFeatherSelectionProcessor();

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void startUI(const std::shared_ptr<app::QKModel>& model,
                 const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void panZoomDidChange() override;

    virtual void createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void didSetupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void willClosePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    virtual void updatePreview();

    double get_value() const { return iValue; }
    void set_value(double value) { iValue = value; }
    const std::shared_ptr<aeris::Sprite>& get_previewContainer() const { return iPreviewContainer; }
    const std::shared_ptr<aeris::Bitmap>& get_previewBitmap() const { return iPreviewBitmap; }

    // The mask blurred as the preview and Apply blur it: three box passes of `radius`.
    static void featherMask(const std::shared_ptr<aeris::BitmapData>& mask, double radius);

    std::string className() const override { return "QKFeatherSelectionProcessor"; }

private:
    void apply();

    double iValue = 10;
    double iDefaultValue = std::numeric_limits<double>::quiet_NaN();
    std::shared_ptr<aeris::Sprite> iPreviewContainer;
    std::shared_ptr<aeris::Bitmap> iPreviewBitmap;
};

}  // namespace editor::processor
