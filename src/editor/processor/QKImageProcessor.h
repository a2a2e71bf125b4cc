#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class BitmapData;
}

namespace editor::app {
class QKModel;
}

namespace editor::processor {

class QKImageProcessor;
class QKImageProcessorManager;

// The record a tiled apply hands to a processor's tiling hooks; the manager fills and
// advances it (see QKImageProcessorManager). A tiling processor reads `sourceBitmap` inside
// `sourceRect` and writes its result into the layer manager's working bitmap at the tile's
// place; it never writes `sourceBitmap`.
struct QKTilingInfo {
    std::shared_ptr<app::QKModel> model;
    std::shared_ptr<QKImageProcessor> processor;
    // The layer change copies (copySimpleLayerBitmap) instead of replacing.
    bool copyLayer = false;
    // The caller asked for the selection; a tiled run blends through a non-empty
    // selection whatever this says.
    bool applySelection = false;
    aeris::Rectangle workingRect;
    // 0 when the document fits one tile, else the processor's tilingMargin.
    int margin = 0;
    int xIdx = 0;
    int yIdx = 0;
    int xCount = 0;
    int yCount = 0;
    bool firstCall = true;
    // The current layer's full pixels, locked for the whole run; read only.
    std::shared_ptr<aeris::BitmapData> sourceBitmap;
    aeris::Rectangle sourceRect;
    // Free for the processor's use.
    aeris::Rectangle textureRect;
    int idx = 0;
    int tileCount = 0;
    // Transparent, of the first tile's size, shared by all tiles; null for a processor that
    // needs none (get_needsTileBitmap).
    std::shared_ptr<aeris::BitmapData> tileBitmap;
};

// The base of every image operation: declared as a child of the processor manager's
// module resource, found there by id, driven by the manager through the operations below.
// Registered as "qkimageprocessor".
//
// The tiling hooks and `process` answer whether they produced their result: a false
// answer ends the apply with the layer unchanged and no undo step (the processor has
// written its reason to the debug console).
class QKImageProcessor : public neb::NEBMessageHandler {
public:
    QKImageProcessor();
    ~QKImageProcessor() override;

    // Resolves "processormanager" (kept only when it names a processor manager).
    void postCreate() override;
    // Handles no selector.
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;

    std::shared_ptr<QKImageProcessorManager> get_processormanager() const { return iProcessorManager.lock(); }
    void set_processormanager(const std::shared_ptr<QKImageProcessorManager>& manager) { iProcessorManager = manager; }
    virtual bool get_needsTiling() const { return iNeedsTiling; }
    virtual int get_tilingMargin() const { return iTilingMargin; }
    // Whether a tiled run makes the tile bitmap (the first tile's size) for the hooks;
    // processors that read each tile straight into the working bitmap need none.
    virtual bool get_needsTileBitmap() const { return true; }

    // Before the first tile, once per tile, after the last tile.
    virtual bool startTilingProcess(QKTilingInfo& info);
    virtual bool processTile(QKTilingInfo& info);
    virtual void endTilingProcess(QKTilingInfo& info);
    // The whole result from source into destination within rect (source's whole rectangle
    // when null). Does nothing in the base.
    virtual bool process(app::QKModel& model, const std::shared_ptr<aeris::BitmapData>& source,
                         const std::shared_ptr<aeris::BitmapData>& destination,
                         const std::optional<aeris::Rectangle>& rect = std::nullopt,
                         const std::vector<aeris::Value>& args = {});
    // Drops what the processor keeps of a document (every processor, when one closes).
    virtual void cleanupModelData();
    // "none" in the base.
    virtual std::string getUndoTitle();

    std::string className() const override { return "QKImageProcessor"; }

protected:
    std::weak_ptr<QKImageProcessorManager> iProcessorManager;
    bool iNeedsTiling = false;
    int iTilingMargin = 0;
};

using QKImageProcessorPtr = std::shared_ptr<QKImageProcessor>;

}  // namespace editor::processor
