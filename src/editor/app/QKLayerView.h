#pragma once

#include <memory>

namespace editor::app {

class QKLayer;
class QKLayerManager;

// What the layer stack and its layers tell the layers panel's list view, which comes with
// the editor panels. Every call is a notice: the view reads what it shows from the stack.
class QKLayerView {
public:
    virtual ~QKLayerView() = default;

    // Keeps the stack and builds the rows.
    virtual void setup(QKLayerManager& manager) = 0;
    // The list changed: one row with a thumbnail per layer again.
    virtual void updateItemList() = 0;
    // The current layer changed.
    virtual void updateItemSelection() = 0;
    // A layer was shown or hidden.
    virtual void updateItemShowHide() = 0;
    virtual void updateLayerAlpha(const std::shared_ptr<QKLayer>& layer) = 0;
    virtual void updateLayerBlendMode(const std::shared_ptr<QKLayer>& layer) = 0;
    // Scrolls the list so that the layer's row shows.
    virtual void scrollItemVisible(const std::shared_ptr<QKLayer>& layer) = 0;
    // The layer's thumbnail changed: the row takes a new copy (QKLayer::requestThumbnail).
    virtual void layerBitmapDataChanged(const std::shared_ptr<QKLayer>& layer) = 0;
    // Opens the panel of photo sources for a new layer; false where there is none.
    virtual bool openPhotoSources() { return false; }
};

}  // namespace editor::app
