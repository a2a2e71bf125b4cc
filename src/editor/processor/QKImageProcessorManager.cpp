#include "editor/processor/QKImageProcessorManager.h"

#include "aeris/display/BitmapData.h"
#include "aeris/display/Shape.h"
#include "editor/app/QKDebugOutput.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKPanelImageProcessor.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"

namespace editor::processor {

namespace {
std::shared_ptr<QKProcessorHost>& hostSlot() {
    static std::shared_ptr<QKProcessorHost> host;
    return host;
}
}  // namespace

std::shared_ptr<QKProcessorHost> QKProcessorHost::instance() {
    auto& host = hostSlot();
    if (!host) host = std::make_shared<QKProcessorHost>();
    return host;
}

void QKProcessorHost::install(const std::shared_ptr<QKProcessorHost>& host) { hostSlot() = host; }

void QKProcessorHost::debugStr(const std::string& text, bool) { app::QKDebugOutput::debugStr(text); }

QKImageProcessorManager::QKImageProcessorManager() = default;
QKImageProcessorManager::~QKImageProcessorManager() = default;

void QKImageProcessorManager::construct(const aeris::XML& xml) {
    neb::NEBModule::construct(xml);
    cInstance = std::static_pointer_cast<QKImageProcessorManager>(shared_from_this());
}

void QKImageProcessorManager::postCreate() {
    neb::NEBModule::postCreate();
    if (!iXML.isNull()) {
        const std::string dispatcherID = iXML.attribute("refDispatcher");
        if (!dispatcherID.empty())
            iReferenceDispatcher = std::dynamic_pointer_cast<neb::NEBReferenceDispatcher>(
                neb::NEBCoreUtils::getObjectForID(dispatcherID));
    }
    iProcessorList.clear();
    for (const auto& object : get_objectList())
        if (auto processor = std::dynamic_pointer_cast<QKImageProcessor>(object)) iProcessorList.push_back(processor);
}

bool QKImageProcessorManager::controlMessage(const std::shared_ptr<neb::NEBControlMessage>&) { return false; }

void QKImageProcessorManager::setProcessorList(const std::vector<QKImageProcessorPtr>& processors) {
    iProcessorList = processors;
    auto self = std::static_pointer_cast<QKImageProcessorManager>(shared_from_this());
    for (const auto& processor : iProcessorList) processor->set_processormanager(self);
}

QKImageProcessorPtr QKImageProcessorManager::getProcessorForID(const std::string& id) const {
    for (const auto& processor : iProcessorList)
        if (processor->get_id() == id) return processor;
    return nullptr;
}

void QKImageProcessorManager::cleanupProcessors() {
    for (const auto& processor : iProcessorList) processor->cleanupModelData();
}

void QKImageProcessorManager::startUIFilter(const std::shared_ptr<app::QKModel>&,
                                            const std::shared_ptr<QKPanelImageProcessor>&,
                                            const std::shared_ptr<ui::QKBasePanelModule>&) {}

void QKImageProcessorManager::cancelFilter(app::QKModel&, const QKImageProcessorPtr&) {}

void QKImageProcessorManager::applyFilter(const std::shared_ptr<app::QKModel>&, const QKImageProcessorPtr&, bool,
                                          bool) {}

void QKImageProcessorManager::applyFilterDirect(const std::shared_ptr<app::QKModel>&, const std::string&,
                                                const std::vector<aeris::Value>&, bool) {}

void QKImageProcessorManager::calculateSourceRect(QKTilingInfo& info) {
    const int step = TILE_SIZE - 2 * info.margin;
    info.sourceRect.x = info.xIdx * step;
    info.sourceRect.y = info.yIdx * step;
    info.sourceRect.width = std::min<double>(TILE_SIZE, info.model->width() - info.sourceRect.x);
    info.sourceRect.height = std::min<double>(TILE_SIZE, info.model->height() - info.sourceRect.y);
}

bool QKImageProcessorManager::startProcessTiling(QKTilingInfo& info) { return info.processor->startTilingProcess(info); }

bool QKImageProcessorManager::currentProcessTiling(QKTilingInfo& info) { return info.processor->processTile(info); }

void QKImageProcessorManager::endProcessTiling(QKTilingInfo& info) { info.processor->endTilingProcess(info); }

void QKImageProcessorManager::tileProcessFilter() {}

std::shared_ptr<aeris::BitmapData> QKImageProcessorManager::createNoiseBitmapData(int width, int height, double baseX,
                                                                                  double baseY, int octaves) {
    auto bitmap = std::make_shared<aeris::BitmapData>(width, height, true, 0);
    bitmap->perlinNoise(baseX, baseY, static_cast<unsigned>(octaves), 127, true, true, 7, true);
    return bitmap;
}

}  // namespace editor::processor
