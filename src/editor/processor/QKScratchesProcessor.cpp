/*
 * Gives a shader effect a second picture, a scratch map, and keeps the texture in step with the
 * user's choice. The choice is an index; drawMap paints its artwork into a bitmap, and uploadMap
 * copies that bitmap to the texture when the dirty flag is set. Declaring the texture and picking
 * another map both set the flag, so a new texture gets its pixels and an unchanged one is not sent
 * again. The bitmap lives from setupMaps to disposeMaps, while the index outlives both.
 */
#include "editor/processor/QKScratchesProcessor.h"

#include "aeris/core/Conversions.h"
#include "aeris/display/BitmapData.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKGL.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKControlBarView.h"

namespace editor::processor {

QKScratchesProcessor::QKScratchesProcessor() = default;

QKScratchesProcessor::~QKScratchesProcessor() {
    if (iMapBitmap) iMapBitmap->dispose();
}

void QKScratchesProcessor::drawMap() {
    if (!iMapBitmap) return;
    // Cleared first, so nothing of the previous map shows through transparent artwork; if the
    // image cannot be loaded, the map stays fully transparent.
    iMapBitmap->fillRect(iMapBitmap->rect(), 0);
    // The index counts from 0 and the artwork from 1: index 2 loads "scratchMap3".
    auto image = neb::NEBImageResource::loadImage("scratchMap" + std::to_string(iMapIdx + 1));
    if (auto object = image ? image->get_displayObject() : nullptr) iMapBitmap->draw(object);
}

void QKScratchesProcessor::setupMaps(app::QKModel& model) {
    iModel = model.sharedAs<app::QKModel>();
    if (iMapBitmap) iMapBitmap->dispose();
    iMapBitmap = std::make_shared<aeris::BitmapData>(kMapSide, kMapSide, true, 0);
    drawMap();
}

void QKScratchesProcessor::disposeMaps(app::QKModel&) {
    if (iMapBitmap) iMapBitmap->dispose();
    iMapBitmap = nullptr;
}

void QKScratchesProcessor::declareStaticTextures() {
    // Reserves the texture at the bitmap's size but without pixels; those follow with the next
    // uploadMap.
    const int e = extension::QKExtensionWrapper::get_instance()->prepareTextureEmpty(
        1, kMapSide, kMapSide, extension::QKGL::kECGLMinificationNearest, extension::QKGL::kECGLMagnificationLinear);
    if (e) QKProcessorHost::instance()->debugStr("error defining texture:" + std::to_string(e));
    // The new texture is empty, so the map has to be sent even if the same one was uploaded to an
    // earlier texture.
    iMapDirty = true;
}

void QKScratchesProcessor::uploadMap() {
    if (!iMapDirty || !iMapBitmap) return;
    const int e = extension::QKExtensionWrapper::get_instance()->updateTextureFromBitmapData(1, iMapBitmap);
    if (e) QKProcessorHost::instance()->debugStr("error updating texture:" + std::to_string(e));
    // Cleared after a failed update too: the error is logged once and not repeated with each
    // preview, and the next try comes when the flag is set again.
    iMapDirty = false;
}

void QKScratchesProcessor::setParamsToShader(extension::QKGLCommandSequence& sequence, const std::string& phase) {
    QKShaderProcessor::setParamsToShader(sequence, phase);
    // Other phases only pass parameters, so a filter with several phases does not send the map
    // more than once.
    if (phase == kPhaseFinal) uploadMap();
}

void QKScratchesProcessor::setArrayParamsToShader(const std::vector<QKShaderParamPtr>& params) {
    QKShaderProcessor::setArrayParamsToShader(params);
    uploadMap();
}

void QKScratchesProcessor::createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    QKShaderProcessor::createParamUI(module);
    auto dispatcher = module ? module->get_refDispatcher() : nullptr;
    auto bar = dispatcher ? std::dynamic_pointer_cast<::ui::QKControlBarView>(
                                dispatcher->getReference(aeris::Value("controlBarView")))
                          : nullptr;
    if (!bar) return;
    // Inserted after the base has filled the bar, so position 0 puts the popup in front. The array
    // holds the selected index, then the titles, whose order must match the numbering of the
    // artwork.
    bar->insertControlAt(0, aeris::Value(), ::ui::QKControlBarView::TYPE_POPUP, SELECTOR_MAP_POPUP,
                         "$$$/QKScratchesProcessor/Type=Type", nullptr,
                         aeris::Value::array({double(iMapIdx), "$$$/scratchmodule/menuItem/title/Metal=Metal",
                                              "$$$/scratchmodule/menuItem/title/Floor=Floor",
                                              "$$$/scratchmodule/menuItem/title/Concrete=Concrete",
                                              "$$$/scratchmodule/menuItem/title/Crumpled=Crumpled"}),
                         0);
}

bool QKScratchesProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (setParamFromMessage(message)) return true;
    if (message->get_selector() != SELECTOR_MAP_POPUP) return QKShaderProcessor::controlMessage(message);
    iMapIdx = aeris::toInt32(message->get_data().get("selectedItem").asNumber());
    // Without a bitmap this does nothing, but the index is already stored and the next setupMaps
    // draws it.
    drawMap();
    // Must be set before the preview, which otherwise would run with the old texture.
    iMapDirty = true;
    previewShader(get_module());
    return true;
}

}  // namespace editor::processor
