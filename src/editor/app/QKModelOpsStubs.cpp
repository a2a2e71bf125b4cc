// Stand-ins for the document operations that the commands call and that are built with
// the transform, clipboard and layer-check work; that work replaces this file.
#include <algorithm>
#include <cmath>

#include "editor/app/QKDebugOutput.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"

namespace editor::app {

void QKModel::transformImage(const std::string& selector, const neb::NEBUndoGroupPtr&) {
    QKDebugOutput::debugStr("QKModel: transform " + selector + " is not built yet");
}

// With no layer manager or no current layer the answer is true: only a layer that exists and is
// hidden makes it false.
bool QKModel::checkLayerVisible() {
    auto layer = iLayerManager ? iLayerManager->currentLayer() : nullptr;
    return !layer || layer->visible();
}

bool QKModel::checkLayerFillVisible() { return !iLayerManager || !iLayerManager->fillWillBeHidden(); }

// Widest canvas of the given height whose layers together stay within the pixel budget; -1 stands
// for the present height. With a budget of 48,000,000 pixels, four layers and a height of 3000,
// the result is 4000; with three layers the quotient is 5333 and the cap of 4096 applies.
int QKModel::maxWidth(int height) const {
    if (height == -1) height = iHeight;
    // Worked out in double so that layers times height cannot overflow an int; rounding down keeps
    // the result within the budget.
    const double quotient = std::floor(static_cast<double>(getMaxPixelCount()) /
                                       (static_cast<double>(iLayerList.size()) * height));
    return static_cast<int>(std::min(quotient, 4096.0));
}

// The counterpart of maxWidth, with -1 for the present width.
int QKModel::maxHeight(int width) const {
    if (width == -1) width = iWidth;
    const double quotient = std::floor(static_cast<double>(getMaxPixelCount()) /
                                       (static_cast<double>(iLayerList.size()) * width));
    return static_cast<int>(std::min(quotient, 4096.0));
}

void QKModel::cutCommand() { QKDebugOutput::debugStr("QKModel: Cut is not built yet"); }
void QKModel::copyCommand() { QKDebugOutput::debugStr("QKModel: Copy is not built yet"); }
void QKModel::copyMergedCommand() { QKDebugOutput::debugStr("QKModel: Copy Merged is not built yet"); }
void QKModel::clearCommand() { QKDebugOutput::debugStr("QKModel: Clear is not built yet"); }
void QKModel::extractCommand() { QKDebugOutput::debugStr("QKModel: Extract is not built yet"); }

void QKModel::setupResizePanel(const neb::NEBObjectPtr& panel) { iResizeDocumentModule = panel; }

bool QKModel::resizePanelMessage(const std::shared_ptr<neb::NEBControlMessage>&) { return false; }

}  // namespace editor::app
