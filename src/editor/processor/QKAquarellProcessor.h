#pragma once

#include <memory>

#include "aeris/display/Point.h"
#include "editor/processor/QKShaderProcessor.h"

namespace editor::processor {

// The watercolour ("qkaquarellprocessor"): a shader effect that reads, besides the layer,
// a soft colour map of the whole layer at half size (texture unit 2): the layer through
// "paletteShader" on the GL engine, then blurred 3 × 3 at quality 3. The map is made once
// when the effect starts and freed when it ends; the shader learns its scale as "lumsize".
class QKAquarellProcessor : public QKShaderProcessor {
public:
    QKAquarellProcessor();
    ~QKAquarellProcessor() override;

    std::string getUndoTitle() override;
    // Keeps the model and makes the colour map.
    void setupMaps(app::QKModel& model) override;
    void disposeMaps(app::QKModel& model) override;
    // "final": the map to texture unit 2; other phases: "lumsize".
    void setParamsToShader(extension::QKGLCommandSequence& sequence, const std::string& phase) override;
    // The base's immediate calls, then the map and "lumsize" (a direct apply).
    void setArrayParamsToShader(const std::vector<QKShaderParamPtr>& params) override;

    // The map from the current layer; false when the palette filter could not be made
    // (the map is then the plain half-size copy).
    bool calcColorMap();
    const std::shared_ptr<aeris::BitmapData>& get_blurMap() const { return iBlurMap; }

    // The smallest powers of two not below the map's size times the scale, times 4 in
    // big-preview mode, else times 2; a side below 64 counts as 64 (the engine's smallest
    // texture).
    static aeris::Point lumSizeFor(int mapWidth, int mapHeight, double scale, bool bigPreview);

    std::string className() const override { return "QKAquarellProcessor"; }

private:
    void uploadMap();

    std::shared_ptr<aeris::BitmapData> iBlurMap;
};

}  // namespace editor::processor
