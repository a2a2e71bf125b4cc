#pragma once

#include <memory>

#include "editor/processor/QKShaderProcessor.h"

namespace editor::processor {

// The scratches ("qkscratchesprocessor"): a shader effect that reads one of four scratch
// maps (artwork "scratchMap1" to "scratchMap4": metal, floor, concrete, crumpled) drawn
// into a 512 × 512 bitmap and uploaded to texture unit 1. The map is chosen with a popup
// at the front of the effect's bar.
//
// Each filter the base makes declares the texture and marks the map dirty; the next
// final parameter phase uploads it once, and so does a direct apply.
class QKScratchesProcessor : public QKShaderProcessor {
public:
    static constexpr int kMapSide = 512;
    static constexpr const char* SELECTOR_MAP_POPUP = "mapPopup";

    QKScratchesProcessor();
    ~QKScratchesProcessor() override;

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    // Keeps the model and draws the map of the current choice.
    void setupMaps(app::QKModel& model) override;
    void disposeMaps(app::QKModel& model) override;
    void declareStaticTextures() override;
    void setParamsToShader(extension::QKGLCommandSequence& sequence, const std::string& phase) override;
    // Base, then the map: the direct apply has no final phase of its own.
    void setArrayParamsToShader(const std::vector<QKShaderParamPtr>& params) override;
    void createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;

    int get_mapIdx() const { return iMapIdx; }
    const std::shared_ptr<aeris::BitmapData>& get_mapBitmap() const { return iMapBitmap; }
    bool get_mapDirty() const { return iMapDirty; }

    std::string className() const override { return "QKScratchesProcessor"; }

private:
    void drawMap();
    void uploadMap();

    int iMapIdx = 0;
    std::shared_ptr<aeris::BitmapData> iMapBitmap;
    bool iMapDirty = false;
};

}  // namespace editor::processor
