/*
 * Corrects tone and saturation in two GL passes: one filter measures a half-size copy of the
 * bitmap, a second one redraws the pixels with the measured values as shader parameters. process
 * does both passes in one call on a whole bitmap. A tiled run splits them: startTilingProcess
 * measures once and prepares the filter and an empty texture, processTile reuses these for a tile,
 * and endTilingProcess closes them. The measurement passes between the tiled calls in
 * iAquireValues, and the GL context stays open from start to end.
 */
#include "editor/processor/QKAutoFixProcessor.h"

#include <cmath>

#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKProcessorShaders.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKGL.h"
#include "extension/QKGLCommandSequence.h"
#include "neb/core/NEBControlMessage.h"

namespace editor::processor {

namespace {

// Writes a failed step to the debug console; true when the step succeeded.
bool report(int result, const std::string& step) {
    if (result == 0) return true;
    QKProcessorHost::instance()->debugStr(step + std::to_string(result));
    return false;
}

// The same for a filter's creation, with the compile log.
bool reportFilter(int result, const std::string& step) {
    // The shader log is fetched just after a failure, while it still belongs to the filter that
    // could not be made.
    if (result == 0) return true;
    const std::string log = extension::QKExtensionWrapper::get_instance()->getShaderInfoLog();
    QKProcessorHost::instance()->debugStr(step + std::to_string(result) + (log.empty() ? "\n" : ": " + log), false);
    return false;
}

// A string is parsed as a number, so "0.5" gives 0.5. Text that does not start with a number, or
// one out of range, gives 1, the same as no argument.
double amountOf(const std::vector<aeris::Value>& args) {
    if (args.empty()) return 1;
    const aeris::Value& first = args[0];
    if (first.isString()) {
        try {
            return std::stod(first.asString());
        } catch (const std::exception&) {
            return 1;
        }
    }
    return first.asNumber();
}

// Both ways of running share these five parameters. process passes draw as false because its
// applyFilter call does the drawing, while a tile has no such call and needs the clear and draw
// inside the sequence.
std::shared_ptr<aeris::ByteArray> parameterSequence(const QKAutoFixProcessor::Values& v, bool draw) {
    extension::QKGLCommandSequence sequence;
    sequence.setParamFloat("minLum", v.minLum);
    sequence.setParamFloat("maxLum", v.maxLum);
    sequence.setParamFloat("maxSat", v.maxSat);
    sequence.setParamFloat("centerLum", v.centerLum);
    sequence.setParamFloat("amount", v.amount);
    if (draw) {
        sequence.clear(7);
        sequence.draw();
    }
    return sequence.sequence();
}

}  // namespace

QKAutoFixProcessor::QKAutoFixProcessor() { iNeedsTiling = true; }

bool QKAutoFixProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    // Returning true marks the message as taken, so these two do not reach the base class.
    if (selector == QKImageProcessorManager::FILTER_APPLY_START_SELECTOR ||
        selector == QKImageProcessorManager::FILTER_APPLY_DONE_SELECTOR)
        return true;
    return QKImageProcessor::controlMessage(message);
}

QKAutoFixProcessor::Values QKAutoFixProcessor::valuesFromHistograms(const std::vector<double>& luminance,
                                                                    const std::vector<double>& saturation,
                                                                    double amount) {
    // Levels beyond the end of a short histogram count as 0, so the loop can run to 255 without a
    // size check.
    auto count = [](const std::vector<double>& h, int i) { return i < static_cast<int>(h.size()) ? h[i] : 0.0; };
    double inner = 0;
    double sum = 0;
    int lo = -1, hi = -1, sat = -1;
    for (int i = 0; i < 256; ++i) {
        // The mean leaves out levels 0 and 255, so large areas of pure black or white do not pull
        // it. The range search below does include them.
        if (i >= 1 && i <= 254) {
            inner += count(luminance, i);
            sum += i * count(luminance, i);
        }
        // One loop searches from both ends: i climbs for the darkest level while 255 - i falls for
        // the brightest and the most saturated. The first hit is kept because the variable is then
        // no longer negative.
        if (lo < 0 && count(luminance, i) > 0) lo = i;
        if (hi < 0 && count(luminance, 255 - i) > 0) hi = 255 - i;
        if (sat < 0 && count(saturation, 255 - i) > 0) sat = 255 - i;
    }
    Values v;
    v.amount = amount;
    v.minLum = lo / 255.0;
    v.maxLum = hi / 255.0;
    // A highest level of 0 would give a maximum of 0, so a bitmap without saturation gets the full
    // 255, which is 1.
    v.maxSat = (sat > 0 ? sat : 255) / 255.0;
    // Without inner levels there is no mean to correct towards.
    if (inner > 0) {
        // A is the mean mapped from levels 1 to 255 onto 0 to 1, and M is the middle of the
        // occupied range. With lo 0 and hi 255, M is 0.5. A mean of 128 gives A 0.5, U 0 and
        // centerLum 1. A mean of 64.5 gives A 0.25, U 0.5 and about 0.59, while 191.5 gives U -0.5
        // and about 1.71.
        const double A = (sum / inner - 1) / 254;
        const double M = (hi + lo) / 510.0;
        const double U = (1 - (A - (M - 0.5)) - 0.5) * 2;
        v.centerLum = U >= 0 ? 1 / (1 + 1.414 * U) : 1 - 1.414 * U;
    }
    return v;
}

std::optional<QKAutoFixProcessor::Values> QKAutoFixProcessor::aquireBitmap(
    const std::shared_ptr<aeris::BitmapData>& bitmap, const std::vector<aeris::Value>& args) {
    const double amount = amountOf(args);
    // A side of 1 pixel would halve to 0, so it is held at 1.
    const int width = std::max(1, bitmap->width() / 2);
    const int height = std::max(1, bitmap->height() / 2);
    auto copy = std::make_shared<aeris::BitmapData>(width, height, true, 0);
    copy->draw(bitmap, aeris::Matrix(0.5, 0, 0, 0.5, 0, 0));
    auto gl = extension::QKExtensionWrapper::get_instance();
    // This needs a GL context, which process and startTilingProcess open before they call here.
    bool ok = reportFilter(gl->createFilterEx(width, height, QKProcessorShaders::getShaderSourceForName("genericVertexShader"),
                                              QKProcessorShaders::getShaderSourceForName("aquireShader")),
                           "createAquireFilter(): ");
    if (ok) ok = report(gl->prepareTextureFromBitmapData(0, copy, 0, 0), "prepareTextureFromBitmapData(): ");
    if (ok) ok = report(gl->applyFilter(copy, 1, true), "applyFilter(): ");
    // The measuring filter is removed on success and failure alike, before the caller creates the
    // correction filter.
    gl->destroyFilter();
    if (!ok) {
        copy->dispose();
        return std::nullopt;
    }
    // The shader has overwritten the copy with its measurements, so channel 0 now counts luminance
    // and channel 1 saturation.
    const auto histograms = copy->histogram();
    copy->dispose();
    return valuesFromHistograms(histograms[0], histograms[1], amount);
}

bool QKAutoFixProcessor::createCorrectionFilter(int width, int height) {
    auto gl = extension::QKExtensionWrapper::get_instance();
    return reportFilter(gl->createFilterEx(width, height, QKProcessorShaders::getShaderSourceForName("genericVertexShader"),
                                           QKProcessorShaders::getShaderSourceForName("autoFixShader")),
                        "createAutoFixFilter(): ");
}

bool QKAutoFixProcessor::process(app::QKModel&, const std::shared_ptr<aeris::BitmapData>& source,
                                 const std::shared_ptr<aeris::BitmapData>& destination,
                                 const std::optional<aeris::Rectangle>&, const std::vector<aeris::Value>& args) {
    if (!source) return false;
    auto gl = extension::QKExtensionWrapper::get_instance();
    if (!report(gl->createContext(), "createContext(): ")) return false;
    std::optional<Values> values = aquireBitmap(source, args);
    const auto target = destination ? destination : source;
    // From here each step runs only if the one before succeeded. This also protects the *values
    // below, which is read just when a measurement exists.
    bool ok = values.has_value() && createCorrectionFilter(source->width(), source->height());
    if (ok) ok = report(gl->prepareTextureFromBitmapData(0, source, 0, 0), "prepareTextureFromBitmapData(): ");
    if (ok) ok = report(gl->executeSequence(parameterSequence(*values, false)), "cmdSequenceFailed!: err=");
    if (ok) ok = report(gl->applyFilter(target, 1, true), "applyFilter(): ");
    gl->destroyFilter();
    gl->destroyContext();
    return ok;
}

bool QKAutoFixProcessor::startTilingProcess(QKTilingInfo& info) {
    auto gl = extension::QKExtensionWrapper::get_instance();
    // Clearing the old measurement first means a failed start leaves none behind, and processTile
    // then refuses to draw.
    iAquireValues.reset();
    if (!report(gl->createContext(), "createContext(): ")) return false;
    // No arguments are passed, so a tiled run uses amount 1.
    iAquireValues = aquireBitmap(info.sourceBitmap);
    if (!iAquireValues) return false;
    const int width = info.tileBitmap->width();
    const int height = info.tileBitmap->height();
    if (!createCorrectionFilter(width, height)) return false;
    // The texture is allocated once at tile size and left empty. processTile replaces its content,
    // which saves creating a texture per tile.
    return report(gl->prepareTextureEmpty(0, width, height, extension::QKGL::kECGLMinificationNearest,
                                          extension::QKGL::kECGLMinificationNearest),
                  "prepareTextureEmpty(): ");
}

bool QKAutoFixProcessor::processTile(QKTilingInfo& info) {
    if (!iAquireValues) return false;
    auto gl = extension::QKExtensionWrapper::get_instance();
    auto sequence = parameterSequence(*iAquireValues, true);
    // The tile's area of the source goes to the texture's origin, so the filter sees it as a
    // picture of its own.
    if (!report(gl->updateTextureFromBitmapData(0, info.sourceBitmap, info.sourceRect, aeris::Point(0, 0)),
                "updateTextureFromBitmapData(): "))
        return false;
    if (!report(gl->executeSequence(sequence), "cmdSequenceFailed!: err=")) return false;
    if (!report(gl->readPixels(info.tileBitmap), "readPixels(): ")) return false;
    auto layers = info.model->layerManager();
    auto working = layers ? layers->workingBitmapData() : nullptr;
    if (!working) return false;
    // The tile goes back to the place it was read from. The measurement does not change between
    // tiles, so neighbouring tiles get the same correction.
    working->copyPixels(info.tileBitmap, info.tileBitmap->rect(), aeris::Point(info.sourceRect.x, info.sourceRect.y));
    return true;
}

void QKAutoFixProcessor::endTilingProcess(QKTilingInfo&) {
    auto gl = extension::QKExtensionWrapper::get_instance();
    gl->destroyFilter();
    gl->destroyContext();
}

}  // namespace editor::processor
