/*
 * Builds a half-size colour map of the current layer on the GL engine, blurs it and hands it to
 * the effect's shader as a second texture. setupMaps stores the model and runs calcColorMap, which
 * leaves its result in iBlurMap. The two parameter methods then upload that map and pass its
 * surface size as "lumsize". They run the base class's version first and do nothing more when
 * there is no map, so the map has to be made before parameters are sent.
 */
#include "editor/processor/QKAquarellProcessor.h"

#include <algorithm>

#include "aeris/display/BitmapData.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/Matrix.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKShaderManager.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKGL.h"
#include "extension/QKGLCommandSequence.h"
#include "neb/resource/NEBLocale.h"

namespace editor::processor {

namespace {

constexpr double kMapBlur = 3;
constexpr int kMapBlurQuality = 3;
constexpr int kSmallestTextureSide = 64;

void stepLog(const std::string& step, int code) {
    // Code 0 means success and writes nothing. No result is returned, so a step logged this way
    // does not stop its caller.
    if (code) QKProcessorHost::instance()->debugStr(step + std::to_string(code));
}

}  // namespace

QKAquarellProcessor::QKAquarellProcessor() { iWantsTouch = true; }

QKAquarellProcessor::~QKAquarellProcessor() {
    if (iBlurMap) iBlurMap->dispose();
}

std::string QKAquarellProcessor::getUndoTitle() {
    return neb::NEBLocale::getStringForKey("$$$/QKImageProcessor/Apply Watercolor=Apply Watercolor");
}

void QKAquarellProcessor::setupMaps(app::QKModel& model) {
    iModel = model.sharedAs<app::QKModel>();
    calcColorMap();
}

void QKAquarellProcessor::disposeMaps(app::QKModel&) {
    if (iBlurMap) iBlurMap->dispose();
    iBlurMap = nullptr;
}

bool QKAquarellProcessor::calcColorMap() {
    auto model = iModel.lock();
    if (!model) return false;
    if (iBlurMap) iBlurMap->dispose();
    iBlurMap = nullptr;
    // Integer halving turns a side of 1 pixel into 0. The map then stays null, which uploadMap and
    // both parameter methods test for before they touch it.
    const int width = model->width() / 2, height = model->height() / 2;
    if (width < 1 || height < 1) return false;
    iBlurMap = std::make_shared<aeris::BitmapData>(width, height, true, 0);
    auto layer = model->layerManager()->currentLayer();
    if (layer) {
        // The layer's pixels are locked just for this draw, since the later steps work on the
        // half-size copy.
        iBlurMap->draw(layer->lockBigBitmapData(), aeris::Matrix(0.5, 0, 0, 0.5, 0, 0));
        layer->unlockBigBitmapData(false);
    }
    auto gl = extension::QKExtensionWrapper::get_instance();
    if (const int e = gl->createContext()) {
        stepLog("createContext(): ", e);
    } else {
        auto shaders = QKShaderManager::instance();
        const std::string vertex = shaders ? shaders->getShaderSourceForName("genericVertexShader") : "";
        const std::string fragment = shaders ? shaders->getShaderSourceForName("paletteShader") : "";
        if (const int f = gl->createFilterEx(width, height, vertex, fragment)) {
            const std::string info = gl->getShaderInfoLog();
            QKProcessorHost::instance()->debugStr(
                "createFilter(): " + std::to_string(f) + (info.empty() ? std::string("\n") : ": " + info), false);
            // The context opened above has to be closed on this early exit too. iBlurMap is kept,
            // holding the unfiltered and unblurred copy.
            gl->destroyContext();
            return false;
        }
        stepLog("prepareTextureFromBitmapData(): ", gl->prepareTextureFromBitmapData(0, iBlurMap, 0, 0));
    }
    // The map is both the texture read and the bitmap written, so it has to be uploaded before
    // this call.
    gl->applyFilter(iBlurMap, 1, true);
    stepLog("destroyFilter(): ", gl->destroyFilter());
    stepLog("destroyContext(): ", gl->destroyContext());
    iBlurMap->applyFilter(iBlurMap, iBlurMap->rect(), aeris::Point(0, 0),
                          aeris::BlurFilter(kMapBlur, kMapBlur, kMapBlurQuality));
    return true;
}

// Doubling from 1 finds the power of two. A 300 × 200 map at scale 1 gives 512 × 256, then 1024 ×
// 512 with factor 2. A side of 40 counts as 64 and gives 128.
aeris::Point QKAquarellProcessor::lumSizeFor(int mapWidth, int mapHeight, double scale, bool bigPreview) {
    // The engine keeps a texture side below 64 in a surface of 64: the shader reads the
    // map through its surface.
    aeris::Point p(1, 1);
    while (p.x < std::max(mapWidth, kSmallestTextureSide) * scale) p.x *= 2;
    while (p.y < std::max(mapHeight, kSmallestTextureSide) * scale) p.y *= 2;
    const double factor = bigPreview ? 4 : 2;
    return aeris::Point(p.x * factor, p.y * factor);
}

void QKAquarellProcessor::uploadMap() {
    if (!iBlurMap) return;
    stepLog("prepareTextureFromBitmapData():",
            extension::QKExtensionWrapper::get_instance()->prepareTextureFromBitmapData(
                2, iBlurMap, extension::QKGL::kECGLMinificationNearest, extension::QKGL::kECGLMagnificationLinear));
}

void QKAquarellProcessor::setParamsToShader(extension::QKGLCommandSequence& sequence, const std::string& phase) {
    QKShaderProcessor::setParamsToShader(sequence, phase);
    if (phase == kPhaseFinal) {
        uploadMap();
        return;
    }
    auto model = iModel.lock();
    if (!iBlurMap || !model) return;
    // The size follows the effect scale and the preview mode, so it is worked out again for each
    // sequence.
    const aeris::Point s = lumSizeFor(iBlurMap->width(), iBlurMap->height(), iEffectScale, model->bigPreviewMode());
    sequence.setParamFloatMulti("lumsize", {s.x, s.y}, 2);
}

void QKAquarellProcessor::setArrayParamsToShader(const std::vector<QKShaderParamPtr>& params) {
    QKShaderProcessor::setArrayParamsToShader(params);
    if (!iBlurMap) return;
    uploadMap();
    // A direct apply works at full scale without the big preview, hence the fixed 1 and false.
    const aeris::Point s = lumSizeFor(iBlurMap->width(), iBlurMap->height(), 1, false);
    extension::QKExtensionWrapper::get_instance()->setParamFloatMulti("lumsize", {s.x, s.y}, 2);
}

}  // namespace editor::processor
