#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/display/ColorTransform.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKProjectFile.h"
#include "neb/application/NEBModule.h"
#include "neb/application/NEBUndoManager.h"

namespace aeris {
class File;
}

namespace editor::app {

class QKLayerManager;
class QKSelection;

// What the document reads of the editor view: its scroll offset (negative when scrolled
// right or down), zoom, size in view units, the framework's interface zoom and the sprite
// the layers show in. The editor view fills it; tests set it directly.
struct QKEditorViewState {
    aeris::Point scrollOffset;
    double zoomFactor = 1;
    double width = 0;
    double height = 0;
    double interfaceZoom = 1;
    std::shared_ptr<aeris::Sprite> layerSprite;
};

// The open document as far as layers and the project file need it: size, the layer list
// (index 0 the bottom layer), the layer stack, the undo manager and the pixel budget.
// The editor view, tool manager, selection, panels and bars join it with their subsystems.
// It is the module of the resource "model", whose main object is the editor screen's
// container view.
class QKModel : public neb::NEBModule {
public:
    static constexpr int MAX_LAYERS = 20;
    static constexpr std::uint64_t MIN_PIXEL_COUNT = 31961088;
    static constexpr std::uint64_t MAX_PIXEL_COUNT = 335544320;
    static constexpr int DEFAULT_IMPORT_PIXEL_LIMIT = 2048;
    // Wider or taller documents are in big mode.
    static constexpr int BIG_MODE_DIMENSION = 2048;
    static constexpr int DEFAULT_BIG_PREVIEW_SIZE = 2048;

    // A model whose layer manager shows the layer-limit alert when a command is refused.
    static std::shared_ptr<QKModel> create();
    // Built from the resource: the layer stack, selection and undo manager as create makes them.
    void postCreate() override;
    // The editor screen's container view (the module's main object).
    neb::NEBObjectPtr containerView() const { return get_mainObject(); }

    // The pixel budget: one pixel per 16 bytes of the device's memory, from
    // MIN_PIXEL_COUNT to MAX_PIXEL_COUNT; the smallest when the memory is unknown.
    static std::uint64_t getMaxPixelCount();
    // The same from the text of /proc/meminfo.
    static std::uint64_t maxPixelCountFromMeminfo(const std::string& meminfo);
    // Tests: a budget in place of the device's (0 restores it).
    static void setMaxPixelCountForTesting(std::uint64_t count);
    // The side of the square an imported image is shrunk into: "importPixelWidth2" of
    // "mainPrefs", else DEFAULT_IMPORT_PIXEL_LIMIT (also for values below 1).
    static int getImportPixelWidth();

    int width() const { return iWidth; }
    int height() const { return iHeight; }
    // Stores the size, then bigModeForSize.
    void setSize(int width, int height);
    // Big mode from the size (wider or taller than BIG_MODE_DIMENSION); true when it
    // changed (the layer stack moved every layer's pixels), else the view mapping is
    // only computed again.
    bool bigModeForSize();
    bool dirty() const { return iDirty; }
    void setDirty(bool dirty) { iDirty = dirty; }
    bool openedFromBitmap() const { return iOpenedFromBitmap; }
    void setOpenedFromBitmap(bool fromBitmap) { iOpenedFromBitmap = fromBitmap; }
    // The selection mask as the project file holds it (width × height ARGB bytes, not
    // premultiplied), empty for an empty selection. Setting it records no undo; bytes of
    // another size clear the selection.
    std::vector<std::uint8_t> selectionPixels() const;
    void setSelectionPixels(const std::vector<std::uint8_t>& pixels);
    const std::vector<QKLayerPtr>& layerList() const { return iLayerList; }
    const std::shared_ptr<QKLayerManager>& layerManager() const { return iLayerManager; }
    const neb::NEBUndoManagerPtr& undoManager() const { return iUndoManager; }
    const std::shared_ptr<QKSelection>& selection() const { return iSelection; }
    // Big mode: the layers' full-resolution pixels live in buffers over temporary files.
    bool isBigMode() const { return iBigMode; }
    const std::shared_ptr<QKEditorViewState>& editorView() const { return iEditorView; }
    // Setting the view (or a new state of it) computes the big-mode mapping again.
    void setEditorView(const std::shared_ptr<QKEditorViewState>& view);
    // The view's pan or zoom changed: the mapping and every layer's display.
    void panZoomChanged();
    // The view's size changed.
    void containerSizeChanged();
    // The big preview: every layer shows the whole image with its longer side `size`.
    void setBigPreviewMode(bool on, int size = DEFAULT_BIG_PREVIEW_SIZE);
    bool bigPreviewMode() const { return iBigPreviewMode; }
    int bigPreviewSize() const { return iBigPreviewSize; }
    // 1 outside the big-mode preview.
    double bigPreviewScale() const { return iBigPreviewScale; }
    void setBigPreviewScale(double scale) { iBigPreviewScale = scale; }
    // Whether undo steps may keep large pixel areas in temporary files (on by default).
    bool useUndoFileCache() const { return iUseUndoFileCache; }
    void setUseUndoFileCache(bool on) { iUseUndoFileCache = on; }
    // The area processors work on: the selection's bounds, else the whole (preview) canvas.
    const aeris::Rectangle& workingRect() const { return iWorkingRect; }
    void setupWorkingRect();
    // The selection changed (bounds recomputed); observers hook in here.
    void updateSelection();
    std::function<void()> onSelectionChanged;

    // floor(budget / (width × height × factor)), at most 20.
    int maxLayers(double factor = 1) const;
    // The alert "Maximum Layers Reached" with the model as target; `source` names the
    // refused command and does not change the alert.
    void showNoMoreLayersWarning(const std::string& source);

    // Puts the layer at the index (later layers move up; clamped to the list).
    void insertLayer(const QKLayerPtr& layer, int index);
    // Takes the layer out; false when it is not in the list.
    bool removeLayer(const QKLayerPtr& layer);
    int getLayerIndex(const QKLayer* layer) const;

    // The document as a project: each layer's pixels cut to their colour bounds, straight
    // ARGB bytes. `selection` is the mask's pixels when it is not empty.
    QKProjectData toProjectData(const std::vector<std::uint8_t>& selection = {}) const;
    // The project layer of a layer without its pixels: attributes and colour bounds.
    static void projectLayerRect(QKLayer& layer, QKProjectLayer& out);
    // Fills an empty document from a project read by QKProjectFile: size, layers and the
    // current layer. False (the document untouched) when the document already holds
    // layers or a layer would pass the limit.
    bool loadProjectData(const QKProjectData& data);
    // A layer of the document's size holding the project layer's pixels and attributes.
    QKLayerPtr createLayerFromProject(const QKProjectLayer& in) const;

    // Lifecycle around opening and saving: the size is known; the layers are in place;
    // a save starts (the undo position becomes the saved state).
    void setupModel();
    void modelDidOpen();
    void modelWillSave();
    bool isSetUp() const { return iSetUp; }
    bool hasOpened() const { return iOpened; }

    void releaseModel();

    // --- undoable pixel operations: each records one message in the caller's group and
    // performs it at once; the caller adds the group to the undo manager. Areas wider or
    // taller than UNDO_MEMORY_SIDE keep their pixels in temporary pixel files. A pixel
    // file that cannot be written raises IOError before the layer or the group changes.
    static constexpr int UNDO_MEMORY_SIDE = 30;
    // The source (a bitmap or display object) drawn alone over transparency into the rect.
    void setLayerBitmap(const QKLayerPtr& layer, const std::shared_ptr<aeris::Object>& source,
                        const std::optional<aeris::ColorTransform>& colorTransform, const std::string& blendMode,
                        const aeris::Rectangle& rect, const neb::NEBUndoGroupPtr& group, bool mergeAlpha = false);
    // The source drawn over the layer's pixels of the rect.
    void copyLayerBitmap(const QKLayerPtr& layer, const std::shared_ptr<aeris::Object>& source,
                         const std::optional<aeris::ColorTransform>& colorTransform, const std::string& blendMode,
                         const aeris::Rectangle& rect, const neb::NEBUndoGroupPtr& group, bool mergeAlpha = false);
    // The bitmap's pixels (layer coordinates) of the rect replace the layer's.
    void setSimpleLayerBitmap(const QKLayerPtr& layer, const std::shared_ptr<aeris::BitmapData>& bitmap,
                              const aeris::Rectangle& rect, const neb::NEBUndoGroupPtr& group, bool mergeAlpha = false);
    // The same where the bitmap covers the rect; elsewhere the layer's pixels stay.
    void copySimpleLayerBitmap(const QKLayerPtr& layer, const std::shared_ptr<aeris::BitmapData>& bitmap,
                               const aeris::Rectangle& rect, const neb::NEBUndoGroupPtr& group,
                               bool mergeAlpha = false);
    // Every pixel of the layer transparent (the rect recorded is its pixels' bounds).
    void clearLayerBitmap(const QKLayerPtr& layer, const neb::NEBUndoGroupPtr& group);
    // A pixel file of the bitmap's non-transparent bounds, in the given file or a new one
    // of the temporary-file bag; a null bitmap writes nothing and answers the file given.
    // IOError when it cannot be written (a new file is then removed).
    std::shared_ptr<aeris::File> bitmapDataToFile(const std::shared_ptr<aeris::BitmapData>& bitmap,
                                                  const std::shared_ptr<aeris::File>& file = nullptr);
    // Null for no file or one that cannot be read.
    std::shared_ptr<aeris::BitmapData> fileToBitmapData(const std::shared_ptr<aeris::File>& file);
    void copyLayerBitmapUndo(const std::shared_ptr<neb::NEBUndoMessage>& message);
    void clearLayerBitmapUndo(const std::shared_ptr<neb::NEBUndoMessage>& message);
    bool undoMessage(const std::shared_ptr<neb::NEBUndoMessage>& message) override;
    bool undoDelete(const std::shared_ptr<neb::NEBUndoMessage>& message, bool forward) override;

    std::string className() const override { return "QKModel"; }

private:
    // The layer stack, selection and undo manager, once.
    void makeParts();

    int iWidth = 0;
    int iHeight = 0;
    bool iDirty = false;
    bool iOpenedFromBitmap = false;
    bool iSetUp = false;
    bool iOpened = false;
    std::shared_ptr<QKSelection> iSelection;
    double iBigPreviewScale = 1;
    bool iBigMode = false;
    bool iBigPreviewMode = false;
    int iBigPreviewSize = DEFAULT_BIG_PREVIEW_SIZE;
    std::shared_ptr<QKEditorViewState> iEditorView;
    bool iUseUndoFileCache = true;
    aeris::Rectangle iWorkingRect;
    std::vector<QKLayerPtr> iLayerList;
    std::shared_ptr<QKLayerManager> iLayerManager;
    neb::NEBUndoManagerPtr iUndoManager;
};

using QKModelPtr = std::shared_ptr<QKModel>;

}  // namespace editor::app
