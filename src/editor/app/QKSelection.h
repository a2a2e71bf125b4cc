#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "aeris/display/BitmapData.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "editor/app/QKBigData.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBMessageHandler.h"

namespace editor::app {

class QKModel;
class QKLayerManager;

// The document's selection: one canvas-sized mask whose alpha is each pixel's selection
// degree (selected pixels are white with that alpha, unselected ones 0x00000000). Every
// change is an undo message of a group the caller passes ("invert", "selectAll",
// "applyToSelection", "resize") that this object performs for do, undo and redo alike;
// saved pixels go to pixel files through the model when its undo file cache is on.
// After each change the bounds are recomputed and the model and layer stack are told.
//
// Built from "qkselection" with the attributes "model" and "layerManager" (object ids), or
// bound directly by the model. The mask exists between setup and release. Main thread.
class QKSelection : public neb::NEBMessageHandler {
public:
    QKSelection() = default;
    ~QKSelection() override;

    void postCreate() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool undoMessage(const std::shared_ptr<neb::NEBUndoMessage>& message) override;
    bool undoDelete(const std::shared_ptr<neb::NEBUndoMessage>& message, bool forward) override;

    std::shared_ptr<QKModel> model() const { return iModel.lock(); }
    void setModel(const std::shared_ptr<QKModel>& model) { iModel = model; }
    std::shared_ptr<QKLayerManager> layerManager() const { return iLayerManager.lock(); }
    void setLayerManager(const std::shared_ptr<QKLayerManager>& manager) { iLayerManager = manager; }
    // The preview while a big-mode preview runs, else the mask; null without a mask.
    std::shared_ptr<aeris::BitmapData> bitmapData() const;
    bool empty() const { return iEmpty; }
    void setEmpty(bool empty) { iEmpty = empty; }
    const aeris::Rectangle& getRect() const { return iRect; }
    const QKBigData* selectionData() const { return iSelectionData.get(); }

    void setup();
    void release();
    // An empty mask of the model's size; nothing recorded, no update.
    void sizeChanged();

    void selectAll(const neb::NEBUndoGroupPtr& group);
    void clear(const neb::NEBUndoGroupPtr& group, bool animate = true);
    void invert(const neb::NEBUndoGroupPtr& group);
    void resize(int width, int height, const neb::NEBUndoGroupPtr& group);
    void moveBy(const aeris::Point& offset, const neb::NEBUndoGroupPtr& group);
    // The bitmap (turned into mask format in place, owned by the message from now on) goes
    // in at the rectangle's corner. A replace clears the old selection's bounds first; a
    // swap exchanges only the rectangle's content. A null bitmap clears.
    void applyToSelection(std::shared_ptr<aeris::BitmapData> bitmap, std::optional<aeris::Rectangle> rect, bool swap,
                          const neb::NEBUndoGroupPtr& group, bool hard = false, bool animate = true);
    void replace(std::shared_ptr<aeris::BitmapData> bitmap, std::optional<aeris::Rectangle> rect,
                 const neb::NEBUndoGroupPtr& group, bool hard = false);
    void swap(std::shared_ptr<aeris::BitmapData> bitmap, std::optional<aeris::Rectangle> rect,
              const neb::NEBUndoGroupPtr& group, bool hard = false);

    void update();
    void updateAttributes();
    // The model and the layer stack hear of a change (update without the bounds' scan).
    void notifyChanged();
    std::uint32_t getColorAtPoint(const aeris::Point& point) const;
    bool hasSelectionAtPoint(const aeris::Point& point) const;

    // Big-mode preview: the full mask held compressed while a reduced copy is worked on.
    void setPreview(bool on);
    bool storeSelection();
    bool restoreSelection();

    // Every alpha a becomes 255 - a (white where above 0).
    static void invertSelection(const std::shared_ptr<aeris::BitmapData>& bitmap);

    std::string className() const override { return "QKSelection"; }

private:
    // Saved pixels of a message: to a pixel file when the model caches undo data and the
    // write succeeds, else kept in memory.
    void storeSaved(aeris::Value data, std::shared_ptr<aeris::BitmapData> saved);

    std::weak_ptr<QKModel> iModel;
    std::weak_ptr<QKLayerManager> iLayerManager;
    std::unique_ptr<QKBigData> iSelectionData;
    bool iEmpty = true;
    aeris::Rectangle iRect;
    std::shared_ptr<aeris::BitmapData> iPreviewBitmapData;
};

using QKSelectionPtr = std::shared_ptr<QKSelection>;

// Undo data of the document's messages (selection and layer pixels).
// A rectangle: {x, y, width, height}, or null.
aeris::Value rectToValue(const std::optional<aeris::Rectangle>& rect);
std::optional<aeris::Rectangle> rectFromValue(const aeris::Value& value);
// Disposes the bitmap / deletes the pixel file under the key (one already gone is fine)
// and sets the key to null.
void disposeUndoBitmap(aeris::Value& data, const char* key);
void deleteUndoFile(aeris::Value& data, const char* key);
// Bounds of the pixels whose 32-bit value is not 0 (the selection's, a layer's content).
aeris::Rectangle nonZeroBounds(const aeris::BitmapData& bitmap);

}  // namespace editor::app
