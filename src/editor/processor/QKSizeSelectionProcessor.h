#pragma once

#include <cstdint>
#include <memory>

#include "editor/processor/QKSelectionPanelProcessor.h"

namespace aeris {
class Bitmap;
class BitmapData;
}  // namespace aeris

namespace editor::processor {

// Grows (a positive amount) or shrinks (a negative one) the selection: each whole unit is
// one pass of "sizeShader" on the GL filter engine, moving the mask's edge one pixel
// (a 3 x 3 cross). A red overlay at half opacity previews what would be unselected;
// Apply makes the result the selection as one "Size Selection" step. Registered as
// "qksizeselectionprocessor"; the document starts it through the processor manager.
class QKSizeSelectionProcessor : public QKSelectionPanelProcessor {
public:
    static constexpr const char* MODULE_ID = "sizeSelectionModule";
    static constexpr const char* REF_ID = "sizeSelectionModule";

    struct MaskType {
        std::uint32_t color = 0;
        std::uint32_t backColor = 0xFFFF0000;
        double alpha = 0.5;
    };

    QKSizeSelectionProcessor();

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void startUI(const std::shared_ptr<app::QKModel>& model,
                 const std::shared_ptr<::ui::QKBasePanelModule>& module) override;

    void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void didSetupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void willClosePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    virtual void setValue();
    virtual void updatePreview();
    virtual void setupFilter();
    // The selection grown or shrunk by the whole part of `value` into `target`; false when
    // the GL run failed (the target is then as it was).
    virtual bool applyFilter(double value, const std::shared_ptr<aeris::BitmapData>& target);
    virtual void destroyFilter();

    double get_value() const { return iValue; }
    const std::shared_ptr<aeris::Bitmap>& get_previewBitmap() const { return iPreviewBitmap; }
    const MaskType& get_maskType() const { return iMaskType; }

    std::string className() const override { return "QKSizeSelectionProcessor"; }

private:
    void apply();
    void leavePreviewState();
    std::shared_ptr<neb::NEBObject> item(const char* name) const;

    std::shared_ptr<aeris::Bitmap> iPreviewBitmap;
    MaskType iMaskType;
    double iValue = 0;
    double iDefaultValue = 0;
    // The last preview's GL run failed: Apply then keeps the selection and records nothing.
    bool iFailed = false;
    bool iFilterReady = false;
};

}  // namespace editor::processor
