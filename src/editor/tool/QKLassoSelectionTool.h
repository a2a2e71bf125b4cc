#pragma once

#include <vector>

#include "editor/tool/QKShapeSelectionTool.h"

namespace aeris {
class Bitmap;
}

namespace editor::tool {

// A freehand outline (class id "qklassoselectiontool"): every move adds its point, the
// outline grows on a view-sized bitmap one two-tone segment at a time, and the release
// fills the closed polygon (even-odd) into the selection. Works on a hidden layer.
// Script thread only.
class QKLassoSelectionTool : public QKShapeSelectionTool {
public:
    QKLassoSelectionTool();

    bool needsVisibleLayer() override { return false; }
    void activate(bool active) override;
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                              const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void doEndPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                            const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    std::string getSelectionTypeIconID() const override { return "toolIconSelectionLasso"; }
    virtual void applyToSelection(const std::vector<aeris::Point>& points);

    // The outline's points while a drag draws one; empty otherwise.
    const std::vector<aeris::Point>& get_points() const { return iPoints; }
    const std::shared_ptr<aeris::Bitmap>& get_outlineBitmap() const { return iBitmap; }

    std::string className() const override { return "QKLassoSelectionTool"; }

private:
    std::vector<aeris::Point> iPoints;
    std::shared_ptr<aeris::Sprite> iCacheSprite;
    std::shared_ptr<aeris::Bitmap> iBitmap;
};

}  // namespace editor::tool
