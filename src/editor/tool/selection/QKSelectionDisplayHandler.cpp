/*
 * Both the model and the tool are held weakly, so either may be gone when asked for: the view
 * state lookup then gives null, and release drops both links but leaves the visible flag alone.
 */
#include "editor/tool/selection/QKSelectionDisplayHandler.h"

#include "editor/app/QKModel.h"

namespace editor::tool {

QKSelectionDisplayHandler::QKSelectionDisplayHandler() = default;
QKSelectionDisplayHandler::~QKSelectionDisplayHandler() = default;

std::shared_ptr<editor::app::QKEditorViewState> QKSelectionDisplayHandler::get_editorView() const {
    auto model = iModel.lock();
    return model ? model->editorView() : nullptr;
}

bool QKSelectionDisplayHandler::controlMessage(const std::shared_ptr<neb::NEBControlMessage>&) { return false; }

void QKSelectionDisplayHandler::release() {
    iTool.reset();
    iModel.reset();
}

}  // namespace editor::tool
