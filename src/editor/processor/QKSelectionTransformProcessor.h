#pragma once

#include <memory>

#include "aeris/core/ListenerId.h"
#include "editor/processor/QKBaseTransformProcessor.h"

namespace aeris {
class Bitmap;
class BitmapData;
class Sprite;
}

namespace editor::processor {

// Moves, scales, rotates and skews the selection mask, and grows or shrinks it by whole
// pixels, then applies it as the new selection in one "Apply Transform" step. The mask is
// copied into a working bitmap with a 20-pixel margin (scaled down by one factor for both
// axes when a side exceeds 2008 pixels, so that grow and shrink stay round); the canvas
// shows everything outside the transformed mask tinted red. Growing and shrinking run
// passes of "sizeShader" on the GL filter engine, always from the mask as it was at
// set-up, and read the result back into the working bitmap. Registered as
// "qkselectiontransformprocessor"; the panel is "transformModule".
class QKSelectionTransformProcessor : public QKBaseTransformProcessor {
public:
    static constexpr double MARGIN = 20;
    static constexpr double LIMIT = 2048;

    QKSelectionTransformProcessor();
    ~QKSelectionTransformProcessor() override;

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool undoMessage(const std::shared_ptr<neb::NEBUndoMessage>& message) override;
    void setupTransform() override;
    void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void setupControlBarView(const std::shared_ptr<::ui::QKControlBarView>& bar) override;
    void updateTransform() override;
    void doUpdateTransform(const aeris::Matrix& matrix) override;
    void doFinalTransform() override;
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& event) override;
    void endPointTracking(app::QKEditorView& view, const aeris::Point& startPoint, const aeris::Point& currentPoint,
                          const aeris::Point& previousPoint,
                          const std::shared_ptr<neb::NEBEventMessage>& event) override;
    std::string getUndoTitle() override { return "Apply Transform"; }

    void showExtendedView(bool show, bool animate) override;
    virtual void setValue(double amount);
    virtual void startFilterSession();
    virtual void applyFilter(double amount);
    virtual void onFilterComplete(const std::shared_ptr<aeris::Event>& event);
    virtual void endFilterSession();
    virtual void destroyFilter();
    // From working-bitmap pixels to document pixels.
    virtual aeris::Matrix createTransformMatrix() const;
    virtual void drawSelectionToBitmapData(const std::shared_ptr<aeris::BitmapData>& bitmap);
    virtual void setExpand(double amount);

    const std::shared_ptr<aeris::BitmapData>& transformData() const { return iTransformData; }
    const std::shared_ptr<aeris::Bitmap>& transformBitmap() const { return iTransformBitmap; }
    const std::shared_ptr<aeris::Sprite>& transformContainer() const { return iTransformContainer; }
    const aeris::Point& scaleCorrection() const { return iScaleCorrection; }
    double value() const { return iValue; }

    std::string className() const override { return "QKSelectionTransformProcessor"; }

private:

    std::shared_ptr<aeris::Sprite> iTransformContainer;
    std::shared_ptr<aeris::BitmapData> iTransformData;
    std::shared_ptr<aeris::Bitmap> iTransformBitmap;
    aeris::Point iOffset{0, 0};
    aeris::Point iScaleCorrection{1, 1};
    double iValue = 0;
    aeris::ListenerId iStatusListener;
    bool iListening = false;
};

}  // namespace editor::processor
