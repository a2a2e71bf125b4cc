/*
 * Passes nine weights to the color matching shader as three groups of three, and measures the
 * color statistics of a bitmap. For the measurement a half-size copy is run through an acquire
 * shader, and the centres and ranges are read from the histogram of the result. The bitmap passed
 * in is only read.
 */
#include "editor/processor/QKMatchColorProcessor.h"

#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKShaderManager.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKGLCommandSequence.h"

namespace editor::processor {

namespace {

void measureLog(const std::string& step, int code, bool newline = true) {
    QKProcessorHost::instance()->debugStr(step + std::to_string(code), newline);
}

// Takes three neighbouring weights, so `first` may be at most 6. The callers use 0, 3 and 6.
std::vector<double> group(const std::array<double, 9>& w, std::size_t first) {
    return {w[first], w[first + 1], w[first + 2]};
}

}  // namespace

QKMatchColorProcessor::QKMatchColorProcessor() { iWantsTouch = true; }

QKMatchColorProcessor::~QKMatchColorProcessor() = default;

std::string QKMatchColorProcessor::getUndoTitle() { return "Match Color"; }

void QKMatchColorProcessor::setParamsToShader(extension::QKGLCommandSequence& sequence, const std::string& phase) {
    // Recorded in the sequence in every phase. setArrayParamsToShader sends the same three
    // uniforms straight to the wrapper, so a changed name or grouping must be changed in both.
    sequence.setParamFloatMulti("lumWeights", group(iWeights, 0), 3);
    sequence.setParamFloatMulti("xWeights", group(iWeights, 3), 3);
    sequence.setParamFloatMulti("yWeights", group(iWeights, 6), 3);
    QKShaderProcessor::setParamsToShader(sequence, phase);
}

void QKMatchColorProcessor::setArrayParamsToShader(const std::vector<QKShaderParamPtr>& params) {
    QKShaderProcessor::setArrayParamsToShader(params);
    auto gl = extension::QKExtensionWrapper::get_instance();
    gl->setParamFloatMulti("lumWeights", group(iWeights, 0), 3);
    gl->setParamFloatMulti("xWeights", group(iWeights, 3), 3);
    gl->setParamFloatMulti("yWeights", group(iWeights, 6), 3);
}

QKMatchColorProcessor::Values QKMatchColorProcessor::getValuesForBitmap(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    Values v;
    if (!bitmap) return v;
    // Integer division drops an odd last column or row: 101 x 51 is measured as 50 x 25.
    v.width = bitmap->width() / 2;
    v.height = bitmap->height() / 2;
    if (v.width < 1 || v.height < 1) return v;  // nothing to measure; centres 0, ranges -1
    auto half = std::make_shared<aeris::BitmapData>(v.width, v.height, true, 0);
    half->draw(bitmap, aeris::Matrix(0.5, 0, 0, 0.5, 0, 0));
    auto gl = extension::QKExtensionWrapper::get_instance();
    if (int e = gl->createContext()) measureLog("createContext(): ", e);
    auto shaders = QKShaderManager::instance();
    const std::string vertex = shaders ? shaders->getShaderSourceForName("genericVertexShader") : "";
    const std::string fragment = shaders ? shaders->getShaderSourceForName("aquireMatchColorShader") : "";
    if (int e = gl->createFilterEx(v.width, v.height, vertex, fragment)) {
        const std::string info = gl->getShaderInfoLog();
        QKProcessorHost::instance()->debugStr(
            "createAquireFilter(): " + std::to_string(e) + (info.empty() ? std::string("\n") : ": " + info), false);
    }
    if (int e = gl->prepareTextureFromBitmapData(0, half, 0, 0)) measureLog("prepareTextureFromBitmapData(): ", e);
    // The filter's output replaces the pixels of `half`, which is why the histogram is taken only
    // afterwards. Error codes in this run are logged and don't end it early.
    if (int e = gl->applyFilter(half, 1, true)) measureLog("applyFilter(): ", e);
    gl->destroyFilter();
    gl->destroyContext();

    const auto h = half->histogram();
    half->dispose();
    // Fully transparent pixels are left out of the count, and the factor 255 brings the centres to
    // 0..1. With 5000 pixels, 1000 of them transparent with level 0, and the rest at level 51, the
    // centre is 204000 / 1020000 = 0.2.
    const double n = (double(v.width) * v.height - h[3][0]) * 255;
    double sums[3] = {0, 0, 0};
    double* mins[3] = {&v.minLum, &v.minX, &v.minY};
    double* maxs[3] = {&v.maxLum, &v.maxX, &v.maxY};
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) {
            sums[c] += i * h[std::size_t(c)][std::size_t(i)];
            // One pass finds both ends: i climbs to the lowest used level while 255 - i falls to
            // the highest. For levels 40 to 200 the minimum is set at i = 40 and the maximum at i
            // = 55. A negative value means not found yet, and the ranges stay in 0..255, unlike
            // the centres.
            if (*mins[c] < 0 && h[std::size_t(c)][std::size_t(i)] > 0) *mins[c] = i;
            if (*maxs[c] < 0 && h[std::size_t(c)][std::size_t(255 - i)] > 0) *maxs[c] = 255 - i;
        }
    // A layer with no pixel that shows has no centre to carry (0, not 0 / 0).
    if (n > 0) {
        v.centerLum = sums[0] / n;
        v.centerX = sums[1] / n;
        v.centerY = sums[2] / n;
    }
    return v;
}

app::QKLayerManager::ColorStats QKMatchColorProcessor::colorStatsForBitmap(
    const std::shared_ptr<aeris::BitmapData>& bitmap) {
    // Carries over the centres and ranges; the measured width and height are dropped. A null
    // bitmap gives the default values.
    const Values v = getValuesForBitmap(bitmap);
    app::QKLayerManager::ColorStats s;
    s.centerLum = v.centerLum;
    s.minLum = v.minLum;
    s.maxLum = v.maxLum;
    s.centerX = v.centerX;
    s.minX = v.minX;
    s.maxX = v.maxX;
    s.centerY = v.centerY;
    s.minY = v.minY;
    s.maxY = v.maxY;
    return s;
}

}  // namespace editor::processor
