// The document model's checks of the current layer before a command, and their hints.
#include "editor/app/QKLayerFlatten.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKLayerView.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"

namespace editor::app {

namespace {

// Every panel closes, the layers panel shows the current layer and the coach mark explains;
// it is forced, so it shows each time a check fails.
void showLayerHint(QKModel& model, const std::string& coachMarkId) {
    if (model.onForceClosePanels)
        model.onForceClosePanels();
    else
        QKModelServices::instance()->forceCloseChildren(model);
    const auto& manager = model.layerManager();
    if (manager && manager->layerView() && manager->currentLayer())
        manager->layerView()->scrollItemVisible(manager->currentLayer());
    if (model.onShowCoachMark) model.onShowCoachMark(coachMarkId);
}

}  // namespace

bool QKModel::checkLayerVisible() {
    const auto& layer = iLayerManager ? iLayerManager->currentLayer() : nullptr;
    if (!layer) return false;
    if (layer->visible()) return true;
    hiddenLayerWarning();
    return false;
}

void QKModel::hiddenLayerWarning() { showLayerHint(*this, "coachMarksHiddenLayerError"); }

bool QKModel::checkLayerFillVisible() {
    if (!iLayerManager->fillWillBeHidden()) return true;
    fillNotVisibleWarning();
    return false;
}

void QKModel::fillNotVisibleWarning() { showLayerHint(*this, "coachMarksFillNotVisibleError"); }

bool QKModel::checkLayerReadable() {
    const auto& layer = iLayerManager ? iLayerManager->currentLayer() : nullptr;
    if (!layer || !iBigMode || layerFilesReadable({layer}, iWidth, iHeight)) return true;
    tellLayerUnreadable("$$$/QKModel/NotDrawn=Nothing can be drawn on the layer.");
    return false;
}

bool QKModel::checkPixelsAvailable() {
    const auto& layer = iLayerManager ? iLayerManager->currentLayer() : nullptr;
    if (!layer) return false;
    const aeris::Rectangle bounds = layer->getBigDataColorBounds();
    return bounds.width > 0 && bounds.height > 0;
}

}  // namespace editor::app
