/*
 * Feeds a light's kind, position, target and height to the shader, and lets the user change them
 * through two popups and three canvas handles. Light and target are kept as fractions of the
 * document size, so the drag code, the overlay and the uniforms work from the same fields at
 * different scales. A drag picks a handle at touch down, changes the fields and redraws only the
 * overlay while moving, and runs the shader preview at the lift. The height map goes to texture
 * unit 1, whole for a preview, and tile by tile when a layer is chosen for a tiled run. A session
 * adds the handles to the canvas in setParamsToUI and takes them off in endFilterSession.
 */
#include "editor/processor/QKLightingProcessor.h"

#include <cmath>

#include "aeris/core/Conversions.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKProcessorHandles.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKGL.h"
#include "extension/QKGLCommandSequence.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBImage.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKControlBarView.h"
#include "utils/QKRuntime.h"
#include "utils/QKUtils.h"

namespace editor::processor {

namespace {

using extension::QKGL;

// Gives null when the icon can't be loaded. The code that adds, places and removes the clips
// checks for this, so a missing icon leaves the other handles and the overlay lines working.
std::shared_ptr<aeris::DisplayObject> handle(const std::string& id, double scale) {
    auto image = loadHandleImage(id);
    auto object = image ? image->get_displayObject() : nullptr;
    if (object) {
        object->setScaleX(scale);
        object->setScaleY(scale);
    }
    return object;
}

// Used on view points, so the result can be compared with the touch distance.
double distance(const aeris::Point& a, const aeris::Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A line or circle of the overlay: white and wide, then black and thin.
template <class Draw>
void twice(aeris::Graphics& g, Draw draw) {
    g.lineStyle(3, 0xFFFFFF, 0.3, false, "normal", "", "", 3);
    draw();
    g.lineStyle(1, 0x000000, 0.3, false, "normal", "", "", 3);
    draw();
}

}  // namespace

QKLightingProcessor::QKLightingProcessor() = default;

// Ending a session doesn't dispose the height map; the apply-done message and the next
// setParamsToUI do. This covers a processor that is destroyed before either of them comes.
QKLightingProcessor::~QKLightingProcessor() {
    if (iHeightBitmap) iHeightBitmap->dispose();
}

double QKLightingProcessor::handleScale(double zoom) {
    // Below 1, floor(z) is 0: the handles keep their own size.
    if (!(zoom >= 1)) return 1;
    // Leaves just the fractional part of the zoom to the scale: 2.5 gives 2.5 / 2 = 1.25, and a
    // whole zoom such as 3 gives 1. The result stays at 1 or more and below 2.
    return zoom / std::floor(zoom);
}

// The zoom is read once here, so a later zoom change doesn't resize the handles. The clips are not
// on the canvas until initSelection adds them.
void QKLightingProcessor::postCreate() {
    QKShaderProcessor::postCreate();
    const double s = handleScale(utils::QKRuntime::zoomFactor());
    iLightSpotClip = handle("qkSpotLightBulbIcon", s);
    iTargetSpotClip = handle("qkSpotTargetIcon", s);
    iHeightSpotClip = handle("qkSpotScaleIcon", s);
}

std::vector<double> QKLightingProcessor::lightLocationUniform(double width, double height, double s) const {
    // A directional light is measured from the image centre, the other kinds from the top-left
    // corner. For 1000 x 800 at scale 0.5 with the light at (0.5, 0.5) and height 0.25, a point
    // light gives {250, 200, 250} and a directional one {0, 0, 250}.
    const double offset = iLightType == LIGHT_TYPE_DIRECTION ? 0.5 : 0;
    return {width * (iLightLocation.x - offset) * s, height * (iLightLocation.y - offset) * s,
            iLightHeight * 2 * width * s};
}

// The target is stored relative to the light, so the light's position is added first, with the
// same shift for a directional light as in lightLocationUniform. With the light at (0.5, 0.5), the
// target at (0.1, 0.1) and 1000 x 800 at scale 0.5, a spot gives {300, 240}.
std::vector<double> QKLightingProcessor::targetLocationUniform(double width, double height, double s) const {
    const double offset = iLightType == LIGHT_TYPE_DIRECTION ? 0.5 : 0;
    return {width * (iLightLocation.x - offset + iSpotTarget.x) * s,
            height * (iLightLocation.y - offset + iSpotTarget.y) * s};
}

// Without a height map nothing is uploaded. An error code is only logged, and the caller goes on.
void QKLightingProcessor::uploadHeightMap() {
    if (!iHeightBitmap) return;
    if (int e = extension::QKExtensionWrapper::get_instance()->prepareTextureFromBitmapData(
            1, iHeightBitmap, QKGL::kECGLMinificationNearest, QKGL::kECGLMagnificationLinear))
        QKProcessorHost::instance()->debugStr("prepareTextureFromBitmapData():" + std::to_string(e));
}

void QKLightingProcessor::setParamsToShader(extension::QKGLCommandSequence& sequence, const std::string& phase) {
    QKShaderProcessor::setParamsToShader(sequence, phase);
    auto model = iModel.lock();
    if (!model) return;
    // The uniforms are recorded in the sequence in the commands phase, while the texture is
    // uploaded directly in the final phase. In big mode that upload happens only for the big
    // preview; a tiled run fills unit 1 in startTilingProcess and processTile instead.
    if (phase == kPhaseCommands) {
        // The document size is multiplied by the preview scale, so the uniforms match the pixels
        // of the preview and not those of the full document.
        const double s = model->bigPreviewScale(), w = model->width(), h = model->height();
        sequence.setParamFloat("lightType", iLightType);
        sequence.setParamFloatMulti("lightLocation", lightLocationUniform(w, h, s), 3);
        sequence.setParamFloatMulti("targetLocation", targetLocationUniform(w, h, s), 2);
    } else if (phase == kPhaseFinal && (!model->isBigMode() || model->bigPreviewMode())) {
        uploadHeightMap();
    }
}

bool QKLightingProcessor::process(app::QKModel&, const std::shared_ptr<aeris::BitmapData>&,
                                  const std::shared_ptr<aeris::BitmapData>&, const std::optional<aeris::Rectangle>&,
                                  const std::vector<aeris::Value>&) {
    return false;
}

bool QKLightingProcessor::startTilingProcess(QKTilingInfo& tile) {
    if (!QKShaderProcessor::startTilingProcess(tile)) return false;
    auto gl = extension::QKExtensionWrapper::get_instance();
    // With no height layer the one flat map serves the whole run and is uploaded once here. With a
    // layer, only an empty texture of the tile's size is made, and processTile fills it for each
    // tile.
    if (iLayerIdx < 0) {
        if (iHeightBitmap)
            gl->prepareTextureFromBitmapData(1, iHeightBitmap, QKGL::kECGLMinificationNearest,
                                             QKGL::kECGLMagnificationNearest);
    } else if (tile.tileBitmap) {
        if (int e = gl->prepareTextureEmpty(1, std::uint32_t(tile.tileBitmap->width()),
                                            std::uint32_t(tile.tileBitmap->height()), QKGL::kECGLMinificationNearest,
                                            QKGL::kECGLMagnificationNearest))
            QKProcessorHost::instance()->debugStr("prepareTextureEmpty(): " + std::to_string(e));
    }
    return true;
}

bool QKLightingProcessor::processTile(QKTilingInfo& tile) {
    if (iLayerIdx >= 0 && tile.model) {
        const auto& layers = tile.model->layerList();
        // The index comes from the popup, whose entries were listed when the panel was built, so
        // it is checked against the model's present layers. An index beyond them leaves the
        // texture as it was.
        if (std::size_t(iLayerIdx) < layers.size()) {
            const auto& layer = layers[std::size_t(iLayerIdx)];
            // Takes the layer's full-size pixels and copies the tile's source rectangle to the
            // texture's origin, so that heights and image pixels line up within the tile. The lock
            // is released even when it gave no pixels.
            auto pixels = layer->lockBigBitmapData();
            if (pixels)
                extension::QKExtensionWrapper::get_instance()->updateTextureFromBitmapData(1, pixels, tile.sourceRect,
                                                                                           aeris::Point(0, 0));
            layer->unlockBigBitmapData(false);
        }
    }
    // Comes last, so unit 1 already holds this tile's heights when the base handles the tile.
    return QKShaderProcessor::processTile(tile);
}

// ---- panel ----

void QKLightingProcessor::createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    QKShaderProcessor::createParamUI(module);
    auto dispatcher = module ? module->get_refDispatcher() : nullptr;
    auto bar = dispatcher ? std::dynamic_pointer_cast<::ui::QKControlBarView>(
                                dispatcher->getReference(aeris::Value("controlBarView")))
                          : nullptr;
    auto model = iModel.lock();
    // Without the control bar or the model the two popups are left out, and the base's controls
    // stay.
    if (!bar || !model) return;
    // The first element of the array is the current light type and the titles follow in the order
    // of the LIGHT_TYPE constants. controlMessage stores the selected index directly as the type,
    // so the two orders must stay the same.
    bar->insertControlAt(
        0, aeris::Value(), ::ui::QKControlBarView::TYPE_POPUP, "typePopup",
        "$$$/QKLightingProcessor/LightType=Light Type", nullptr,
        aeris::Value::array({double(iLightType), "$$$/QKLightingProcessor/menuItem/title/Directional=Directional",
                             "$$$/QKLightingProcessor/menuItem/title/Point=Point",
                             "$$$/QKLightingProcessor/menuItem/title/Spot=Spot"}),
        0);
    // Item 0 is None and item i + 1 is the layer with index i. controlMessage subtracts 1 again:
    // choosing "Layer2", item 2, gives index 1, and None gives -1.
    aeris::Value layers = aeris::Value::array({0.0, "$$$/QKLightingProcessor/None=None"});
    for (std::size_t i = 0; i < model->layerList().size(); ++i)
        layers.push(aeris::Value("$$$/QKLightingProcessor/Layer=Layer" + std::to_string(i + 1)));
    bar->insertControlAt(4, aeris::Value(), ::ui::QKControlBarView::TYPE_POPUP, "layerPopup",
                         "$$$/QKLightingProcessor/Layer=Layer", nullptr, layers, 0);
}

void QKLightingProcessor::setParamsToUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    initSelection();
    updateSelection();
    // Matches the layer popup, which starts at None, so a layer chosen in an earlier session isn't
    // carried over.
    iLayerIdx = -1;
    if (iHeightBitmap) iHeightBitmap->dispose();
    iHeightBitmap = nullptr;
    auto model = iModel.lock();
    auto layer = model ? model->layerManager()->currentLayer() : nullptr;
    // The map exists only if the current layer has pixels. Its size stays fixed for the session:
    // choosing a height layer later refills this bitmap and doesn't replace it.
    if (layer && layer->bitmapData())
        iHeightBitmap = std::make_shared<aeris::BitmapData>(layer->bitmapData()->width(),
                                                            layer->bitmapData()->height(), true, 0xFFFFFFFF);
    QKShaderProcessor::setParamsToUI(module);
}

void QKLightingProcessor::endFilterSession() {
    QKShaderProcessor::endFilterSession();
    clearSelection();
}

bool QKLightingProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // Messages that set a shader parameter are taken first. The selectors below are this class's
    // own, and whatever is left goes to the base.
    if (setParamFromMessage(message)) return true;
    const std::string& selector = message->get_selector();
    auto model = iModel.lock();
    // The height map is kept until the apply is reported as done, because a tiled run without a
    // height layer uploads it.
    if (selector == QKImageProcessorManager::FILTER_APPLY_DONE_SELECTOR) {
        if (iHeightBitmap) iHeightBitmap->dispose();
        iHeightBitmap = nullptr;
        if (model) model->exitModal(true);
        return true;
    }
    if (selector == "typePopup") {
        iLightType = aeris::toInt32(message->get_data().get("selectedItem").asNumber());
        previewShader(get_module());
        updateSelection();
        return true;
    }
    if (selector == "layerPopup") {
        iLayerIdx = aeris::toInt32(message->get_data().get("selectedItem").asNumber()) - 1;
        if (iHeightBitmap) {
            // Cleared before the copy, so that where the chosen layer is smaller than the map
            // nothing of the previous layer remains. The copy isn't scaled: both bitmaps are
            // aligned at their top-left corners.
            iHeightBitmap->fillRect(iHeightBitmap->rect(), 0);
            if (model && iLayerIdx >= 0 && std::size_t(iLayerIdx) < model->layerList().size()) {
                auto source = model->layerList()[std::size_t(iLayerIdx)]->bitmapData();
                if (source) iHeightBitmap->copyPixels(source, iHeightBitmap->rect(), aeris::Point(0, 0));
            }
        }
        previewShader(get_module());
        updateSelection();
        return true;
    }
    return QKShaderProcessor::controlMessage(message);
}

// ---- handles ----

void QKLightingProcessor::initSelection() {
    auto model = iModel.lock();
    auto canvas = model ? model->canvasView() : nullptr;
    if (!canvas) return;
    for (const auto& clip : {iLightSpotClip, iTargetSpotClip, iHeightSpotClip})
        if (clip) canvas->get_tempTrackSprite()->addChild(clip);
}

void QKLightingProcessor::updateSelection() {
    auto model = iModel.lock();
    auto canvas = model ? model->canvasView() : nullptr;
    if (!canvas) return;
    const double W = model->width(), H = model->height();
    // The points are converted from image to view coordinates, so they hold only for the present
    // pan and zoom and must be worked out again when either changes.
    const aeris::Point L = canvas->bitmapToViewPoint(aeris::Point(iLightLocation.x * W, iLightLocation.y * H));
    const aeris::Point T = canvas->bitmapToViewPoint(
        aeris::Point((iLightLocation.x + iSpotTarget.x) * W, (iLightLocation.y + iSpotTarget.y) * H));
    // The height handle sits to the right of the light by the height times the document's width.
    // With a width of 1000, light x 0.5 and height 0.25 it is at image x 750.
    const aeris::Point S =
        canvas->bitmapToViewPoint(aeris::Point((iLightLocation.x + iLightHeight) * W, iLightLocation.y * H));
    const aeris::Point C = canvas->bitmapToViewPoint(aeris::Point(0.5 * W, 0.5 * H));
    aeris::Graphics& g = canvas->get_tempTrackSprite()->graphics();
    g.clear();
    auto place = [](const std::shared_ptr<aeris::DisplayObject>& clip, const aeris::Point& p) {
        if (!clip) return;
        clip->setX(p.x);
        clip->setY(p.y);
    };
    place(iLightSpotClip, L);
    place(iHeightSpotClip, S);
    // The radius is the distance between light and height handle in the view, so the ring runs
    // through that handle.
    twice(g, [&] { g.drawCircle(L.x, L.y, std::abs(L.x - S.x)); });
    if (iTargetSpotClip) iTargetSpotClip->setVisible(iLightType == LIGHT_TYPE_SPOT);
    if (iLightType == LIGHT_TYPE_SPOT) place(iTargetSpotClip, T);
    const bool line = iLightType == LIGHT_TYPE_DIRECTION || iLightType == LIGHT_TYPE_SPOT;
    // A directional light gets a line to the image centre, a spot one to its target, and a point
    // light none.
    const aeris::Point end = iLightType == LIGHT_TYPE_DIRECTION ? C : T;
    if (line)
        twice(g, [&] {
            g.moveTo(L.x, L.y);
            g.lineTo(end.x, end.y);
        });
}

void QKLightingProcessor::setCaching(bool on) {
    auto model = iModel.lock();
    auto canvas = model ? model->canvasView() : nullptr;
    auto stage = canvas ? canvas->get_stageSprite() : nullptr;
    if (!stage) return;
    // Only switching on depends on the size. Switching off must go through for a stage of any
    // size, or a cache set earlier would stay.
    if (on && !safeToCacheStageSprite(stage->width(), stage->height())) return;
    stage->setCacheAsBitmap(on);
}

void QKLightingProcessor::clearSelection() {
    auto model = iModel.lock();
    auto canvas = model ? model->canvasView() : nullptr;
    if (canvas) canvas->get_tempTrackSprite()->graphics().clear();
    // A clip may have no parent, for example when no canvas was there at initSelection, so this is
    // checked before removing it.
    for (const auto& clip : {iLightSpotClip, iTargetSpotClip, iHeightSpotClip})
        if (clip && clip->parent()) clip->parent()->removeChild(clip);
    // Also ends the caching of a drag that was cut short by the end of the session.
    setCaching(false);
}

void QKLightingProcessor::startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                                             const std::shared_ptr<neb::NEBEventMessage>&) {
    auto model = iModel.lock();
    if (!model) return;
    setCaching(true);
    const double W = model->width(), H = model->height();
    const double r = utils::QKUtils::touchDistance();
    // Finger and handles are compared in view coordinates, so the touch radius covers the same
    // distance on screen at any canvas zoom.
    const aeris::Point P = view.bitmapToViewPoint(point);
    const aeris::Point L = view.bitmapToViewPoint(aeris::Point(iLightLocation.x * W, iLightLocation.y * H));
    const aeris::Point T = view.bitmapToViewPoint(
        aeris::Point((iLightLocation.x + iSpotTarget.x) * W, (iLightLocation.y + iSpotTarget.y) * H));
    const aeris::Point S =
        view.bitmapToViewPoint(aeris::Point((iLightLocation.x + iLightHeight) * W, iLightLocation.y * H));
    // Reset at each touch, as endPointTracking leaves the mode set. If no handle is within reach
    // it stays TRACK_NONE, and the drag changes no field and starts no preview.
    iTrackMode = TRACK_NONE;
    // Overlapping handles are taken in this order: target, light, height.
    if (iLightType == LIGHT_TYPE_SPOT && distance(P, T) < r) iTrackMode = TRACK_TARGET;
    if (iTrackMode == TRACK_NONE && distance(P, L) < r) iTrackMode = TRACK_LOCATION;
    if (iTrackMode == TRACK_NONE && distance(P, S) < r) iTrackMode = TRACK_SIZE;
}

void QKLightingProcessor::currentPointTracking(app::QKEditorView&, const aeris::Point&, const aeris::Point& current,
                                               const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    auto model = iModel.lock();
    if (!model) return;
    const double W = model->width(), H = model->height();
    if (iTrackMode == TRACK_LOCATION) {
        // Moving the light takes the spot target along, since the target is an offset from it.
        // Values are not clamped: a finger beyond the image gives fractions below 0 or above 1.
        iLightLocation = aeris::Point(current.x / W, current.y / H);
    } else if (iTrackMode == TRACK_TARGET) {
        iSpotTarget = aeris::Point(current.x / W - iLightLocation.x, current.y / H - iLightLocation.y);
    } else if (iTrackMode == TRACK_SIZE) {
        // Only the horizontal distance counts, and its sign is dropped. With a width of 1000 and
        // the light at x 500, dragging to 800 or to 200 gives 0.3 either way, and the handle is
        // drawn on the right in both cases.
        iLightHeight = std::abs(iLightLocation.x * W - current.x) / W;
    }
    updateSelection();
}

void QKLightingProcessor::endPointTracking(app::QKEditorView&, const aeris::Point&, const aeris::Point&,
                                           const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    setCaching(false);
    // The shader runs once at the lift and not during the drag, and only if a handle was held.
    if (iTrackMode == TRACK_LOCATION || iTrackMode == TRACK_TARGET || iTrackMode == TRACK_SIZE) {
        previewShader(get_module());
        updateSelection();
    }
}

}  // namespace editor::processor
