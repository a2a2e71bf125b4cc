// The document's one selection display: made by the factory of the display's module
// (which lives above this one), kept in step with the selection, the view's pan, zoom and
// size, and hidden while a modal panel is open.
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"

namespace editor::app {

namespace {
QKModel::SelectionDisplayFactory& selectionDisplayFactory() {
    static QKModel::SelectionDisplayFactory factory;
    return factory;
}
}  // namespace

void QKModel::setSelectionDisplayFactory(SelectionDisplayFactory factory) {
    selectionDisplayFactory() = std::move(factory);
}

void QKModel::setSelectionDisplay(const std::shared_ptr<QKModelSelectionDisplay>& display) {
    if (iSelectionDisplay == display) return;
    if (iSelectionDisplay) iSelectionDisplay->release();
    iSelectionDisplay = display;
}

std::shared_ptr<QKModelSelectionDisplay> QKModel::setupSelectionDisplay() {
    if (iSelectionDisplay) return iSelectionDisplay;
    // With tools, the current tool makes the display and it joins the document at its set-up.
    if (iToolManager) return nullptr;
    if (!iEditorView || !iEditorView->selectionSprite) return nullptr;
    if (!selectionDisplayFactory()) return nullptr;
    auto display = selectionDisplayFactory()();
    if (!display) return nullptr;
    display->set_model(sharedAs<QKModel>());
    display->setup();
    display->update();
    display->show();
    iSelectionDisplay = display;
    return display;
}

void QKModel::updateSelectionDisplay(bool selectionChanged) {
    if (!iSelectionDisplay) return;
    // A changed selection reaches the display through the current tool when there is one.
    const bool toolUpdates = selectionChanged && iToolManager && iToolManager->currentTool();
    if (!toolUpdates) iSelectionDisplay->update();
    if (selectionChanged) iSelectionDisplay->checkError();
}

}  // namespace editor::app
