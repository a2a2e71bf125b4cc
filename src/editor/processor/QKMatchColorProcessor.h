#pragma once

#include <array>
#include <memory>

#include "editor/app/QKColorMatcher.h"
#include "editor/processor/QKShaderProcessor.h"

namespace editor::processor {

// Match colour ("qkmatchcolorprocessor"): a shader effect that carries the luminance and
// the two chroma coordinates of the current layer onto the centre and spread of the layer
// below, v' = scale v + offset per quantity. The layer manager's command measures both
// layers and sets the nine weights (scale, offset, offset for luminance, X and Y) before
// it opens the panel; the shader gets them as "lumWeights", "xWeights" and "yWeights".
class QKMatchColorProcessor : public QKShaderProcessor, public app::QKColorMatcher {
public:
    // The measurement of a bitmap at half size. Centres are fractions of full scale over
    // the pixels that are not fully transparent; minima and maxima histogram bins (0 to
    // 255), -1 for a channel that counted nothing.
    struct Values {
        double centerLum = 0, minLum = -1, maxLum = -1;
        double centerX = 0, minX = -1, maxX = -1;
        double centerY = 0, minY = -1, maxY = -1;
        // The size of the half-size copy measured.
        int width = 0, height = 0;
    };

    QKMatchColorProcessor();
    ~QKMatchColorProcessor() override;

    // "Match Color", never translated.
    std::string getUndoTitle() override;
    // The three weight vectors in every phase, then the base's.
    void setParamsToShader(extension::QKGLCommandSequence& sequence, const std::string& phase) override;
    // The base's immediate calls, then the weights (a direct apply).
    void setArrayParamsToShader(const std::vector<QKShaderParamPtr>& params) override;

    std::array<double, 9>& weights() { return iWeights; }

    // Runs "aquireMatchColorShader" over a half-size copy on a GL context of its own and
    // reads the histogram of its output (red luminance, green X, blue Y). A failing GL
    // step is logged and the measurement goes on with what the copy then holds.
    static Values getValuesForBitmap(const std::shared_ptr<aeris::BitmapData>& bitmap);

    // ---- QKColorMatcher ----
    app::QKLayerManager::ColorStats colorStatsForBitmap(const std::shared_ptr<aeris::BitmapData>& bitmap) override;
    void setMatchWeights(const std::array<double, 9>& weights) override { iWeights = weights; }

    std::string className() const override { return "QKMatchColorProcessor"; }

private:
    std::array<double, 9> iWeights{0, 1, 0, 0, 1, 0, 0, 1, 0};
};

}  // namespace editor::processor
