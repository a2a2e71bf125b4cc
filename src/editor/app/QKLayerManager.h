#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "aeris/display/Bitmap.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Point.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerBigData.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBMessageHandler.h"

namespace editor::app {

class QKModel;
class QKLayerView;

// The processor that places a photo on its new layer ("transformProcessor"): the layer
// stack hands it the picture before starting it.
class QKPhotoPlacement {
public:
    virtual ~QKPhotoPlacement() = default;
    virtual void set_customData(const std::shared_ptr<aeris::BitmapData>& bitmap) = 0;
};

// The layer stack of one document: the current layer, the list operations and the layer
// commands. Every command that changes the document is one undo group of the model's undo
// manager whose messages this object performs, undoes and redoes itself ("selectLayer",
// "insertLayer", "removeLayer", "sortLayer", "showLayer", "setLayerName", "setLayerAlpha",
// "setLayerBlendMode"). A layer that only the undo history holds is released exactly once,
// when the history lets go of it.
//
// Big mode: every layer's full-resolution pixels live in its buffer; the stack counts the
// locks on them and keeps the last used layer locked (the lingering layer) until another
// layer lingers, lingering is switched off (every big-mode change, before a save) or the
// layer is released, so repeated work on one layer does not read its file again.
//
// Held by its model (weakly back). Photo layers and the layers panel itself come with the
// panels.
class QKLayerManager : public neb::NEBMessageHandler {
public:
    explicit QKLayerManager(const std::shared_ptr<QKModel>& model);

    std::shared_ptr<QKModel> model() const { return iModel.lock(); }
    const QKLayerPtr& currentLayer() const { return iCurrentLayer; }
    int getLayerIndex(const QKLayer* layer) const;

    // The layers panel's list view (none until the panel exists): told of every change to
    // the list, the current layer, visibility, opacity, blend mode and thumbnails.
    const std::shared_ptr<QKLayerView>& layerView() const { return iLayerView; }
    void setLayerView(const std::shared_ptr<QKLayerView>& view) { iLayerView = view; }
    // The document's set-up: the list view gets the stack.
    void setup();

    // Called when the current layer changed; the tool manager listens here later.
    std::function<void()> onLayerChanged;
    // Called when a command is refused by the layer limit (the alert's place).
    std::function<void(const std::string& source)> onLayerLimit;

    // --- list operations (no undo) ---
    void insertLayer(const QKLayerPtr& layer, int index);
    void removeLayer(const QKLayerPtr& layer);
    void setCurrentLayer(const QKLayerPtr& layer);
    void doSelectLayer(const QKLayerPtr& layer);
    void doSortLayer(const QKLayerPtr& layer, int index);
    void doShowLayer(const QKLayerPtr& layer, bool show);
    void doSetLayerName(const QKLayerPtr& layer, const std::string& name);
    void doSetLayerAlpha(const QKLayerPtr& layer, double alpha);
    void doSetLayerBlendMode(const QKLayerPtr& layer, int mode);

    // --- commands, each one undo group ---
    // False when the layer limit refuses a new layer (onLayerLimit is told).
    bool canCreateNewLayer(const std::string& source, bool showWarning = true);
    bool addLayer();
    // The bitmap becomes the new layer's pixels; every way of adding a layer, clipboard
    // included, passes the limit.
    bool addPhotoLayer(std::shared_ptr<aeris::BitmapData> bitmap);
    // The bitmap is placed by the transform processor on a new empty layer above the
    // current one (no undo yet); without that processor it becomes a photo layer at once.
    // False when the layer limit refuses it.
    bool addTransformPhotoLayer(const std::shared_ptr<aeris::BitmapData>& bitmap);
    // The placed layer becomes one "New Layer" step above the layer current before
    // (the selection is dropped in the same step).
    void submitTransformPhotoLayer();
    // The placed layer goes; the layer current before is current again; no undo.
    void cancelTransformPhotoLayer();
    bool duplicateLayer();
    // Needs two layers at least.
    bool deleteLayer();
    // A new layer holding the current layer's pixels inside the selection (weighted by
    // it); false at the layer limit or without a current layer.
    bool addSelectionLayer();
    // The visible layers (at least two) become one layer in the topmost one's place.
    bool mergeVisibleLayers();
    // The current layer and the one below become one with the lower one's blend mode and
    // both opacities baked in; false on the bottom layer.
    bool mergeDownLayer();
    // Everything becomes one layer of the visible layers; hidden ones are discarded.
    bool flattenImage();
    // The selection becomes the layer's alpha (its own undo message in the group).
    void selectPixels(const QKLayerPtr& layer, const neb::NEBUndoGroupPtr& group);

    // --- quick mask: the selection as a layer of its own (flagged), painted like any
    // layer and turned back into the selection ---
    // Puts the selection on a new top layer and makes it current; one undo group.
    void enterQuickMaskMode();
    // The current (quick-mask) layer becomes the selection and goes; the layer current
    // before entering is current again. One undo group.
    void exitQuickMaskMode();
    bool isQuickMaskMode() const { return iCurrentLayer && iCurrentLayer->quickMask(); }
    // Whether the red film over the unselected parts shows (while a quick-mask layer is
    // current): half-transparent red over the working layer, which erases it where the
    // mask has alpha.
    bool quickMaskShown() const { return iQuickMaskShown; }
    void showQuickMask();
    void hideQuickMask();
    // Before a save: leaves quick-mask mode so the mask is saved as the selection, stops
    // lingering and takes the working structure down (the current layer's bitmap back in
    // its own sprite); the next stroke, preview or change of layer builds it again.
    void modelWillSave();

    // --- big mode: pixel locks and the lingering layer ---
    std::shared_ptr<aeris::BitmapData> lockLayerBigBitmapData(QKLayer& layer);
    // False when the layer was kept locked as the lingering layer.
    bool unlockLayerBigBitmapData(QKLayer& layer, bool dirty);
    // A new buffer holding the bitmap (locked once, dirty); the layer then lingers.
    std::shared_ptr<QKLayerBigData> createBigData(const std::shared_ptr<aeris::BitmapData>& bitmap, QKLayer& layer);
    // The layer (or none) lingers; the one lingering before gives back the stack's lock.
    void lingeringLayer(QKLayer* layer);
    void setLingerLayer(bool allow);
    bool letLayerLinger() const { return iLetLayerLinger; }
    QKLayer* lingering() const { return iLingeringLayer.get(); }
    // A layer is being released: the stack lets go of it.
    void layerReleased(QKLayer& layer);

    // --- the working bitmap: document size, or the big preview's reduced size ---
    // While a layer is current its sprite holds the working container:
    //   container ("layer"): quick-mask overlay, then the working layer ("layer", "erase"
    //   while the quick mask shows): the current layer's bitmap, then the working
    //   selection layer ("layer" between strokes, scaled to cover the document): the
    //   working bitmap, then the selection bitmap ("alpha", shown while the selection is
    //   used and not empty). So a stroke shows only inside the selection, weighted by it.
    void setupWorkingBitmap();
    // Moves the working container into the current layer's sprite (the previous layer's
    // bitmap goes back to its own sprite).
    void embedWorkingLayer();
    // Makes `current` the current layer, the one whose sprite keeps the picture below it.
    void keepPictureBelow(const QKLayerPtr& current);
    const std::shared_ptr<aeris::BitmapData>& workingBitmapData() const { return iWorkingBitmapData; }
    // The working pixels are all transparent as they stand: until they change, ending a
    // preview need not clear them again.
    void workingBitmapIsClear();
    const std::shared_ptr<aeris::Bitmap>& workingBitmap() const { return iWorkingBitmap; }
    const std::shared_ptr<aeris::Bitmap>& selectionBitmap() const { return iSelectionBitmap; }
    const std::shared_ptr<aeris::Sprite>& workingContainer() const { return iWorkingContainer; }
    const std::shared_ptr<aeris::Sprite>& workingLayer() const { return iWorkingLayer; }
    const std::shared_ptr<aeris::Sprite>& workingSelectionLayer() const { return iWorkingSelectionLayer; }
    const std::shared_ptr<aeris::Sprite>& quickMaskLayer() const { return iQuickMaskLayer; }
    // The working bitmap is shown scaled by this to cover the document.
    double workingScale() const { return iWorkingScale; }
    // Has the working pixels' memory faulted in on a worker, once for each bitmap, while the
    // editor is at rest: the first stroke's stamps met it fresh and waited on the kernel.
    void readyWorkingBitmap();
    // A stroke: the working bitmap at `alpha`, its layer in `blendMode`, masked by the
    // selection when asked; the caller paints the returned bitmap. Null without a
    // current layer.
    std::shared_ptr<aeris::Bitmap> beginWorkingBitmap(double alpha = 1, const std::string& blendMode = "layer",
                                                      bool useSelection = true);
    // The stroke is composited: the rectangle (if any) of the working pixels is cleared.
    void endWorkingBitmap(const std::optional<aeris::Rectangle>& rect);
    // A live preview: the working pixels start as the current layer's (reduced in big
    // preview) and stand in for it with its opacity and blend mode; the layer's own
    // bitmap is hidden. Null without a current layer.
    std::shared_ptr<aeris::BitmapData> beginPreviewBitmap(bool bigPreview = false, int size = 2048);
    // Ends the preview: big preview off, the whole working bitmap cleared, the layer shown.
    void endPreviewBitmap(const std::optional<aeris::Rectangle>& rect);
    void disposeWorkingBitmap();
    // Would filling the layer (current when null) inside the selection (everywhere
    // without one) change nothing visible, the visible normal-mode layers above covering
    // that area opaquely? True whenever it cannot tell.
    bool fillWillBeHidden(const QKLayerPtr& layer = nullptr);

    // --- big mode and the editor view ---
    // In big mode: the mapping from the editor view's scroll offset and zoom.
    void setupPanZoomParams();
    // The view's size changed: new display size, mapping and display bitmaps.
    void sizeChanged();
    // The document entered or left big mode: every layer moves its pixels.
    void bigModeChanged();
    // Every layer renders its display bitmap for the current mapping.
    void updateLayerPanZoom();
    void setupBigLayersForPreview();
    void endBigLayersForPreview();

    // --- big-mode view mapping: which document pixels the display bitmaps show ---
    struct PanZoom {
        aeris::Rectangle bigRect;      // document pixels shown
        aeris::Rectangle displayRect;  // where they land in the display bitmap
        double scale = 1;              // display pixels per document pixel
    };
    // offset: the view's scroll offset (negative when scrolled right or down); zoom: the
    // view's zoom; interfaceZoom: the framework's zoom factor.
    static PanZoom computePanZoom(int width, int height, double displayWidth, double displayHeight,
                                  const aeris::Point& offset, double zoom, double interfaceZoom);
    void setDisplaySize(double width, double height);
    void setPanZoomParams(const aeris::Point& offset, double zoom, double interfaceZoom = 1);
    const aeris::Rectangle& bigRect() const { return iPanZoom.bigRect; }
    const aeris::Rectangle& displayRect() const { return iPanZoom.displayRect; }
    // Where the display bitmaps show the document, as the layers place them: a document point
    // (x, y) lands at ((x - bigRect.x) / step.x, (y - bigRect.y) / step.y), each step
    // (bigRect's side - 1) / (displayRect's side - 1), as their pixels sample bigRect end to
    // end (first and last to first and last); 1 / bigScale() while either rectangle is empty.
    // At 1 / bigScale() previews and the edge map stood up to a display pixel off the layers.
    aeris::Matrix bigToDisplayMatrix() const;
    // Display pixels per document pixel, by which a display bitmap is sized.
    double bigScale() const { return iPanZoom.scale; }
    double displayWidth() const { return iDisplayWidth; }
    double displayHeight() const { return iDisplayHeight; }

    // Colour-match weights from the statistics of the current layer (`e`) and of the one
    // below (`f`): a scale and two copies of an offset per axis (luminance, x, y). An axis
    // whose range is zero on either side keeps its colours (scale 1, offset 0).
    struct ColorStats {
        double maxLum = 0, minLum = 0, centerLum = 0, maxX = 0, minX = 0, centerX = 0, maxY = 0, minY = 0, centerY = 0;
    };
    static std::array<double, 9> matchColorWeights(const ColorStats& e, const ColorStats& f);
    // Whether match colour can run: a current layer with a layer below it.
    bool canMatchColor() const;
    // The match-colour command: the statistics of the current layer and of the one below
    // (each through its full pixels), the weights from them, then the effect's panel.
    // Nothing without a layer below or without the effect.
    void matchColor();
    void selectLayer(const QKLayerPtr& layer);
    void sortLayer(const QKLayerPtr& layer, int index);
    void showLayer(const QKLayerPtr& layer, bool show);
    void setLayerName(const QKLayerPtr& layer, const std::string& name);
    // Clamped to 0..1; NaN is refused.
    void setLayerAlpha(const QKLayerPtr& layer, double alpha);
    // Ids outside 0 to 8 are refused.
    void setLayerBlendMode(const QKLayerPtr& layer, int mode);

    // --- undo recorders: each performs its message at once (preSubmit) ---
    void selectLayerUndo(const QKLayerPtr& layer, const neb::NEBUndoGroupPtr& group);
    void insertLayerUndo(const QKLayerPtr& layer, int index, const neb::NEBUndoGroupPtr& group);
    void removeLayerUndo(const QKLayerPtr& layer, const neb::NEBUndoGroupPtr& group);
    void sortLayerUndo(const QKLayerPtr& layer, int index, const neb::NEBUndoGroupPtr& group);
    void showLayerUndo(const QKLayerPtr& layer, bool show, const neb::NEBUndoGroupPtr& group);
    void setLayerNameUndo(const QKLayerPtr& layer, const std::string& name, const neb::NEBUndoGroupPtr& group);
    void setLayerAlphaUndo(const QKLayerPtr& layer, double alpha, const neb::NEBUndoGroupPtr& group);
    void setLayerBlendModeUndo(const QKLayerPtr& layer, int mode, const neb::NEBUndoGroupPtr& group);

    bool undoMessage(const std::shared_ptr<neb::NEBUndoMessage>& message) override;
    bool undoDelete(const std::shared_ptr<neb::NEBUndoMessage>& message, bool forward) override;
    // The commands as control messages of the layers panel ("addLayer", "deleteLayer", ...).
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;

    void layerChanged();
    // The selection changed: the selection bitmap shows its pixels, visible while the
    // selection is used and not empty.
    void updateSelection();
    // The document goes: every layer leaves the list, top first, and is released; no
    // layer is current.
    void releaseLayerManager();

    std::string className() const override { return "QKLayerManager"; }

private:
    // Control messages by selector; any other answers false.
    static const neb::NEBDispatchTable& layerMessages();
    // offerSources: the layers view may open its panel of sources instead of the command.
    void addPhotoLayerFrom(const char* command, bool offerSources);
    bool onCanAddNewLayer(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onAddPhotoLayer(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onNewFromCameraRoll(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onNewFromCamera(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onNewFromClipboard(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onAddClipboardLayer(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onAddLayer(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onDuplicateLayer(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onDeleteLayer(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onAddSelectionLayer(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onMergeVisibleLayers(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onMergeDownLayer(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onFlattenImage(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onMatchColor(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onSelectPixels(const std::shared_ptr<neb::NEBControlMessage>& message);

    neb::NEBUndoGroupPtr newGroup(const char* key);
    std::shared_ptr<neb::NEBUndoMessage> newMessage(const char* selector, const QKLayerPtr& layer,
                                                    const neb::NEBUndoGroupPtr& group);
    bool addNewLayer(const QKLayerPtr& layer, const char* titleKey);
    void takeDownWorkingStructure();
    // A new layer of the document's size with the layers drawn in, bottom up, each through
    // its own blend mode and opacity (flattenLayers), a stroke still committing finished
    // first; null when a layer's file could not be read.
    QKLayerPtr mergedLayer(const std::vector<QKLayerPtr>& layers) const;
    // The same in a big document, written band by band into the new layer's file with no
    // bitmap made; null outside big mode or where a file could not be read or written.
    QKLayerPtr mergedInFile(const std::vector<QKLayerPtr>& layers) const;
    // In a big document, a new layer over a copy of `layer`'s file, with no bitmap made; null
    // where the file cannot be copied so.
    QKLayerPtr copiedInFile(const QKLayerPtr& layer);

    std::weak_ptr<QKModel> iModel;
    QKLayerPtr iCurrentLayer;
    QKLayerPtr iLastLayerBeforeQuickMask;
    QKLayerPtr iOldTransformLayer;
    bool iQuickMaskShown = false;
    PanZoom iPanZoom;
    // Big mode: the pan and zoom a preview's scale took the place of.
    std::optional<PanZoom> iPanZoomBeforePreview;
    double iDisplayWidth = 0;
    double iDisplayHeight = 0;
    QKLayerPtr iLingeringLayer;
    bool iLetLayerLinger = false;
    std::shared_ptr<aeris::BitmapData> iWorkingBitmapData;
    std::weak_ptr<aeris::BitmapData> iWorkingReadied;
    const std::uint32_t* iWorkingReadiedMemory = nullptr;
    // The full-size working bitmap while a big preview works at its own size: its memory,
    // readied since the open, is there again for the apply at the preview's end.
    std::shared_ptr<aeris::BitmapData> iWorkingAside;
    std::optional<std::uint64_t> iWorkingAsideClearVersion;  // its version when known clear
    // The working bitmap and its version when it was known all transparent.
    const aeris::BitmapData* iWorkingClearBitmap = nullptr;
    std::uint64_t iWorkingClearVersion = 0;
    double iWorkingScale = 1;
    std::shared_ptr<aeris::Sprite> iWorkingContainer;
    std::shared_ptr<aeris::Sprite> iWorkingLayer;
    std::shared_ptr<aeris::Sprite> iWorkingSelectionLayer;
    std::shared_ptr<aeris::Sprite> iQuickMaskLayer;
    std::shared_ptr<aeris::Bitmap> iWorkingBitmap;
    std::shared_ptr<aeris::Bitmap> iSelectionBitmap;
    bool iUseSelection = true;
    std::shared_ptr<QKLayerView> iLayerView;
};

}  // namespace editor::app
