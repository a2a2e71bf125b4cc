#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/app/QKLayer.h"
#include "editor/app/QKProjectFile.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBMessageHandler.h"

namespace editor::app {

class QKLayerManager;

// The open document as far as layers and the project file need it: size, the layer list
// (index 0 the bottom layer), the layer stack, the undo manager and the pixel budget.
// The editor view, tool manager, selection, panels and bars join it with their subsystems.
class QKModel : public neb::NEBMessageHandler {
public:
    static constexpr int MAX_LAYERS = 20;
    static constexpr std::uint64_t MIN_PIXEL_COUNT = 31961088;
    static constexpr std::uint64_t MAX_PIXEL_COUNT = 335544320;
    static constexpr int DEFAULT_IMPORT_PIXEL_LIMIT = 2048;

    static std::shared_ptr<QKModel> create();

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
    void setSize(int width, int height);
    bool dirty() const { return iDirty; }
    void setDirty(bool dirty) { iDirty = dirty; }
    bool openedFromBitmap() const { return iOpenedFromBitmap; }
    void setOpenedFromBitmap(bool fromBitmap) { iOpenedFromBitmap = fromBitmap; }
    // The selection mask as the project file holds it (width × height ARGB bytes), empty
    // for none; kept so that opening and saving a project never drops it.
    const std::vector<std::uint8_t>& selectionPixels() const { return iSelectionPixels; }
    void setSelectionPixels(std::vector<std::uint8_t> pixels) { iSelectionPixels = std::move(pixels); }
    const std::vector<QKLayerPtr>& layerList() const { return iLayerList; }
    const std::shared_ptr<QKLayerManager>& layerManager() const { return iLayerManager; }
    const neb::NEBUndoManagerPtr& undoManager() const { return iUndoManager; }

    // floor(budget / (width × height × factor)), at most 20.
    int maxLayers(double factor = 1) const;

    // Puts the layer at the index (later layers move up; clamped to the list).
    void insertLayer(const QKLayerPtr& layer, int index);
    // Takes the layer out; false when it is not in the list.
    bool removeLayer(const QKLayerPtr& layer);
    int getLayerIndex(const QKLayer* layer) const;

    // The document as a project: each layer's pixels cut to their colour bounds, straight
    // ARGB bytes. `selection` is the mask's pixels when it is not empty.
    QKProjectData toProjectData(const std::vector<std::uint8_t>& selection = {}) const;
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

    std::string className() const override { return "QKModel"; }

private:
    int iWidth = 0;
    int iHeight = 0;
    bool iDirty = false;
    bool iOpenedFromBitmap = false;
    bool iSetUp = false;
    bool iOpened = false;
    std::vector<std::uint8_t> iSelectionPixels;
    std::vector<QKLayerPtr> iLayerList;
    std::shared_ptr<QKLayerManager> iLayerManager;
    neb::NEBUndoManagerPtr iUndoManager;
};

using QKModelPtr = std::shared_ptr<QKModel>;

}  // namespace editor::app
