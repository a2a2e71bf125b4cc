#pragma once

#include <memory>

#include "editor/app/QKLayerManager.h"
#include "editor/processor/QKBaseTransformProcessor.h"

namespace aeris {
class Bitmap;
class BitmapData;
}

namespace editor::processor {

// Moves, scales, rotates and skews the current layer's pixels (inside the selection,
// weighted by it, when there is one) or places a pasted or imported photo on its new
// layer. The pixels show as a preview bitmap in the current layer's sprite carrying the
// current matrix; Apply draws them with it: for a layer as one document step "Apply
// Transform" that also moves the selection mask, for a photo straight into the new layer,
// which the layer stack then keeps as one "New Layer" step or drops. The panel is
// "transformModule", its numeric fields in a part that a panel button shows and hides.
class QKTransformProcessor : public QKBaseTransformProcessor, public app::QKPhotoPlacement {
public:
    static constexpr int CLOSE_OK = 0;
    static constexpr int CLOSE_CANCEL = 1;

    QKTransformProcessor();
    ~QKTransformProcessor() override;

    const std::shared_ptr<aeris::BitmapData>& get_customData() const { return iCustomData; }
    void set_customData(const std::shared_ptr<aeris::BitmapData>& bitmap) override { iCustomData = bitmap; }

    void setupTransform() override;
    void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void doUpdateTransform(const aeris::Matrix& matrix) override;
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& event) override;
    void endPointTracking(app::QKEditorView& view, const aeris::Point& startPoint, const aeris::Point& currentPoint,
                          const aeris::Point& previousPoint,
                          const std::shared_ptr<neb::NEBEventMessage>& event) override;
    std::string getUndoTitle() override { return "Apply Transform"; }
    void doFinalTransform() override;
    void cancelTransform() override;

    const std::shared_ptr<aeris::BitmapData>& transformData() const { return iTransformData; }
    const std::shared_ptr<aeris::Bitmap>& transformBitmap() const { return iTransformBitmap; }
    int closeAction() const { return iCloseAction; }

    std::string className() const override { return "QKTransformProcessor"; }

private:

    std::shared_ptr<aeris::BitmapData> iCustomData;
    std::shared_ptr<aeris::BitmapData> iTransformData;
    std::shared_ptr<aeris::Bitmap> iTransformBitmap;
    int iCloseAction = CLOSE_CANCEL;
};

}  // namespace editor::processor
